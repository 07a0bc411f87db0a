#include "Platform/Foundation/XML.h"

#include <pugixml.hpp>

namespace foundation {

bool XML::isWellFormed(std::string_view text) {
  pugi::xml_document document;
  // Doctype and processing instructions are accepted as a full parser accepts them.
  const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;
  pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  return result && document.document_element();
}

}  // namespace foundation
