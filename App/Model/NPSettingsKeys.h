// Keys of the per-user settings store that the installer reads or writes.
#pragma once

inline constexpr const char* NPLogLevelKey = "LogLevel";
inline constexpr const char* NPInstallerLastLaunchDateKey = "InstallerLastLaunchDate";
inline constexpr const char* NPInstallerUpdateDateKey = "InstallerUpdateDate";
inline constexpr const char* NPMD5VerificationDisabledKey = "LiveUpdateMD5VerificationDisabled";
// Path of the test configuration file (a JSON object whose "ApplicationUpdate" member replaces
// the built-in manifest address); a leading "~" is the home folder. Unset by default.
inline constexpr const char* NPTestConfigsFilePathKey = "TestConfigsFilePath";
// A PEM file of certificate authorities trusted for the update server besides the system's (a
// private server with a certificate of its own authority). Unset by default.
inline constexpr const char* NPUpdateCertificateAuthorityFileKey = "UpdateCertificateAuthorityFile";
// A folder that replaces the Applications folder; read by foundation::SearchPaths.
inline constexpr const char* NPApplicationsFolderKey = "ApplicationsFolder";

// Bundle information keys.
inline constexpr const char* NPAppUpdateURLKey = "AppUpdateURL";
inline constexpr const char* NPBundleVersionKey = "CFBundleVersion";
inline constexpr const char* NPBundleNameKey = "CFBundleName";

inline constexpr const char* NPInstallerBundleIdentifier = "com.norvale.corvane.installer";
inline constexpr const char* NPApplicationBundleIdentifier = "com.norvale.corvane";
