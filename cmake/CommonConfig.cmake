# One interface target that carries the language level, the warnings and the
# sanitizers into every target of ours.
add_library(kavus_common INTERFACE)
target_compile_features(kavus_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_include_directories(kavus_common INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(MSVC)
  target_compile_options(kavus_common INTERFACE /W4 /utf-8)
  if(KAVUS_WERROR)
    target_compile_options(kavus_common INTERFACE /WX)
  endif()
else()
  target_compile_options(kavus_common INTERFACE -Wall -Wextra -finput-charset=UTF-8)
  if(KAVUS_WERROR)
    target_compile_options(kavus_common INTERFACE -Werror)
  endif()
endif()
if(WIN32)
  target_compile_definitions(kavus_common INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
if(KAVUS_SANITIZE)
  target_compile_options(kavus_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(kavus_common INTERFACE -fsanitize=address,undefined)
endif()

# Every library of a folder is built from the sources it holds, so adding a
# file needs no edit here.
function(kavus_glob_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
