# Assembles the zip (run by the windows_zip target):
#   cmake -DLIST=FILE -DSTAGE=DIR -DZIP=FILE -DSTRIP=TOOL -P windows/zip.cmake
# LIST holds one "SOURCE|NAME|KIND" a line: KIND exe is stripped, text gets
# Windows line ends (Notepad of older Windows shows nothing else), data is
# copied as it is. The zip holds the files at its top, as Explorer's
# "Extract all" makes a folder of the zip's name anyway.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(STRINGS ${LIST} entries)
set(names "")
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  list(GET parts 2 kind)
  get_filename_component(dir ${STAGE}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(kind STREQUAL "text")
    file(READ ${source} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${STAGE}/${name} "${content}")
  else()
    file(COPY_FILE ${source} ${STAGE}/${name})
    if(kind STREQUAL "exe")
      execute_process(COMMAND ${STRIP} --strip-all ${STAGE}/${name} COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
  list(APPEND names ${name})
endforeach()
set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${mtime} -- ${names}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
