#pragma once

// A picture as an SVG document: UTF-8, texts as text, every name escaped for
// XML so that whatever a protocol holds stays text.

#include <string>
#include <string_view>

#include "pictures/Picture.h"

namespace kavus {

// The document text.
std::string WriteSvg(const Picture& picture);

// Windows-1251 text as UTF-8 with &, <, >, " and ' escaped; bytes XML does
// not allow become U+FFFD.
std::string XmlEscape(std::string_view cp1251);

}  // namespace kavus
