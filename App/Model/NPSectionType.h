// The kind of a manifest section, decided from its name by NPUpdateHelper::typeOfSection.
#pragma once

#include <string>
#include <vector>

enum NPSectionType : long {
  NPSectionTypeUnknown = 0,
  NPSectionTypeInstaller = 1,           // "Mac_Installer_Taven"
  NPSectionTypeInstallerPackage = 2,    // "Mac_Installer_Taven_<version>"
  NPSectionTypeApplication = 3,         // "Mac_Application"
  NPSectionTypeApplicationPackage = 4,  // "Mac_Application_<version>"
  NPSectionTypeModule = 5,              // "Mac_Module_<name>"
  NPSectionTypeModulePackage = 6,       // "Mac_Module_<name>_<version>"
  NPSectionTypeDeviceXML = 7,           // "Device_XML"
  NPSectionTypeDeviceIcon = 8,          // "Device_Icon"
  NPSectionTypeSmartCards = 9,          // "Smart_Cards"
  NPSectionTypeNotificationCards = 10,  // "Notification_Cards"
};

// Section names and keys of the manifest that the engine reads.
inline constexpr const char* NPInstallerSectionName = "Mac_Installer_Taven";
inline constexpr const char* NPInstallerPackagePrefix = "Mac_Installer_Taven_";
inline constexpr const char* NPApplicationSectionName = "Mac_Application";
inline constexpr const char* NPApplicationPackagePrefix = "Mac_Application_";
inline constexpr const char* NPModulePrefix = "Mac_Module_";
inline constexpr const char* NPDeviceXMLSectionName = "Device_XML";
inline constexpr const char* NPDeviceIconSectionName = "Device_Icon";
inline constexpr const char* NPSmartCardsSectionName = "Smart_Cards";
inline constexpr const char* NPNotificationCardsSectionName = "Notification_Cards";
inline constexpr const char* NPMiniOSVersionSectionName = "MiniOSVersion";

// A section name split at every "_", empty parts kept ("Mac_Module_" gives three parts): the
// kind rules count these parts, and module names and versions are read from them.
std::vector<std::string> NPSectionNameParts(const std::string& name);
