# zlib, libpng and libopenmpt for the web build, compiled with emscripten
# from Debian's source packages (scripts/web-build.sh fetches them into the
# build tree). They stand in for the targets the native build finds on the
# system, under the same names.
set(VELDRA_WEB_ZLIB_SOURCE "" CACHE PATH "Debian's zlib source tree")
set(VELDRA_WEB_PNG_SOURCE "" CACHE PATH "Debian's libpng1.6 source tree")
set(VELDRA_WEB_OPENMPT_SOURCE "" CACHE PATH "Debian's libopenmpt source tree")
foreach(dir VELDRA_WEB_ZLIB_SOURCE VELDRA_WEB_PNG_SOURCE VELDRA_WEB_OPENMPT_SOURCE)
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir} is not set to a source tree (scripts/web-build.sh fetches them)")
  endif()
endforeach()

enable_language(C)

# Third-party code keeps its own warnings to itself.
set(third_party_options -w)

set(zlib_dir ${VELDRA_WEB_ZLIB_SOURCE})
add_library(web_zlib STATIC
  ${zlib_dir}/adler32.c ${zlib_dir}/compress.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c
  ${zlib_dir}/gzclose.c ${zlib_dir}/gzlib.c ${zlib_dir}/gzread.c ${zlib_dir}/gzwrite.c
  ${zlib_dir}/infback.c ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c ${zlib_dir}/inftrees.c
  ${zlib_dir}/trees.c ${zlib_dir}/uncompr.c ${zlib_dir}/zutil.c)
target_compile_definitions(web_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
target_compile_options(web_zlib PRIVATE ${third_party_options})
target_include_directories(web_zlib SYSTEM PUBLIC ${zlib_dir})
add_library(ZLIB::ZLIB ALIAS web_zlib)

set(png_dir ${VELDRA_WEB_PNG_SOURCE})
set(png_config_dir ${CMAKE_BINARY_DIR}/third-party/png)
configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${png_config_dir}/pnglibconf.h COPYONLY)
add_library(web_png STATIC
  ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c
  ${png_dir}/pngpread.c ${png_dir}/pngread.c ${png_dir}/pngrio.c ${png_dir}/pngrtran.c
  ${png_dir}/pngrutil.c ${png_dir}/pngset.c ${png_dir}/pngtrans.c ${png_dir}/pngwio.c
  ${png_dir}/pngwrite.c ${png_dir}/pngwtran.c ${png_dir}/pngwutil.c)
target_compile_options(web_png PRIVATE ${third_party_options})
target_include_directories(web_png SYSTEM PUBLIC ${png_dir} ${png_config_dir})
target_link_libraries(web_png PUBLIC web_zlib)
add_library(PNG::PNG ALIAS web_png)

# libopenmpt's own build does not know emscripten as a host; its library
# sources compile as they are.
set(openmpt_dir ${VELDRA_WEB_OPENMPT_SOURCE})
file(GLOB openmpt_sources
  ${openmpt_dir}/common/*.cpp ${openmpt_dir}/soundlib/*.cpp ${openmpt_dir}/soundlib/plugins/*.cpp
  ${openmpt_dir}/soundlib/plugins/dmo/*.cpp ${openmpt_dir}/sounddsp/*.cpp)
add_library(web_openmpt STATIC ${openmpt_sources}
  ${openmpt_dir}/libopenmpt/libopenmpt_c.cpp ${openmpt_dir}/libopenmpt/libopenmpt_cxx.cpp
  ${openmpt_dir}/libopenmpt/libopenmpt_ext_impl.cpp ${openmpt_dir}/libopenmpt/libopenmpt_impl.cpp)
target_compile_definitions(web_openmpt PRIVATE LIBOPENMPT_BUILD)
target_compile_features(web_openmpt PRIVATE cxx_std_17)
target_compile_options(web_openmpt PRIVATE ${third_party_options})
target_include_directories(web_openmpt PRIVATE
  ${openmpt_dir}/build/svn_version ${openmpt_dir}/src ${openmpt_dir}/common ${openmpt_dir})
target_include_directories(web_openmpt SYSTEM INTERFACE ${openmpt_dir})
add_library(PkgConfig::OPENMPT ALIAS web_openmpt)
