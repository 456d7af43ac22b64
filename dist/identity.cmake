# Who makes the package, where the project lives and the date of this
# version: the one place the Debian package's fields, the AppStream file,
# the desktop entry, the copyright file, the changelog and the manual pages
# take them from.
set(VELDRA_HOMEPAGE "https://veldra.example.org/" CACHE STRING "The project's home page")
set(VELDRA_MAINTAINER "the veldra authors <veldra@example.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
# The desktop and AppStream id: the home page's domain reversed, then the
# program.
set(VELDRA_APP_ID "org.example.veldra" CACHE STRING "Reverse-DNS id of the desktop entry and the AppStream file")
# Where the screenshots the AppStream file names are published (the
# pictures of docs/).
set(VELDRA_SCREENSHOT_URL "${VELDRA_HOMEPAGE}docs" CACHE STRING "Where docs/*.png are published")

# Who holds the copyright (the licence's line) and, without the years, who
# made the programs: the AppStream file's developer, the videos' artist.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE veldra_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${veldra_licence}")
set(VELDRA_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[0-9, -]* " "" VELDRA_DEVELOPER "${VELDRA_COPYRIGHT}")

# The date of this version: SOURCE_DATE_EPOCH, else the last commit's, else
# today (a source tree without its history).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
string(TIMESTAMP VELDRA_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VELDRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
