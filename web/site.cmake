cmake_minimum_required(VERSION 3.25)
# The last step of the site, once the module is linked: index.html from
# ${HTML} with the sizes of ${SIZED} (the page's loading bar), sw.js from
# ${SW_TEMPLATE} with the list ${FILES} and a version made from their
# contents, then a brotli and a gzip copy beside each file of ${COMPRESS}
# for servers that send precompressed files. Lists are comma-separated.
foreach(list FILES SIZED COMPRESS)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()

set(sizes "")
foreach(file ${SIZED})
  file(SIZE ${SITE}/${file} size)
  list(APPEND sizes "${file}=${size}")
endforeach()
string(REPLACE ";" "," sizes "${sizes}")
file(READ ${HTML} text)
string(REPLACE "@VELDRA_SIZES@" "${sizes}" text "${text}")
file(WRITE ${SITE}/index.html.new "${text}")
file(RENAME ${SITE}/index.html.new ${SITE}/index.html)

set(hashes "")
set(list "")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes ${hash})
  string(APPEND list "  '${file}',\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${SW_TEMPLATE} text)
string(REPLACE "@VERSION@" ${version} text "${text}")
string(REPLACE "@FILES@" "${list}" text "${text}")
file(WRITE ${SITE}/sw.js.new "${text}")
file(RENAME ${SITE}/sw.js.new ${SITE}/sw.js)

foreach(file ${COMPRESS})
  execute_process(COMMAND ${BROTLI} --best --force --keep --output=${SITE}/${file}.br ${SITE}/${file}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${GZIP} --best --force --keep --no-name ${SITE}/${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
