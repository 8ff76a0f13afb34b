# libxlsxwriter as the imported target XlsxWriter::XlsxWriter. Found through
# CMAKE_PREFIX_PATH like any other library, so a cross build points it at a
# copy built for its target.
find_path(XLSXWRITER_INCLUDE_DIR xlsxwriter.h)
find_library(XLSXWRITER_LIBRARY xlsxwriter)
if(NOT XLSXWRITER_INCLUDE_DIR OR NOT XLSXWRITER_LIBRARY)
  message(FATAL_ERROR "libxlsxwriter not found (Debian: libxlsxwriter-dev; or set CMAKE_PREFIX_PATH)")
endif()
add_library(XlsxWriter::XlsxWriter UNKNOWN IMPORTED)
set_target_properties(XlsxWriter::XlsxWriter PROPERTIES
  IMPORTED_LOCATION ${XLSXWRITER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${XLSXWRITER_INCLUDE_DIR})
# A static library brings no record of its own dependencies: the zip code
# needs zlib.
if(XLSXWRITER_LIBRARY MATCHES "\\.a$")
  find_package(ZLIB REQUIRED)
  set_property(TARGET XlsxWriter::XlsxWriter APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
