# The build number, the package's revision: the number of commits in the source's git history,
# so that a build of a later commit has a larger one. A source tree without its git history (a
# source package) is given the number: -DKPI_BUILD_NUMBER=<n>, larger than the last package's.
# Sets KPI_BUILD_NUMBER_USED, KPI_PACKAGE_VERSION ("1.5-416") and the build's date, the last
# commit's (or SOURCE_DATE_EPOCH's, or today's without git): KPI_BUILD_DATE as the package's
# changelog writes it, KPI_BUILD_DAY as YYYY-MM-DD.
set(KPI_BUILD_NUMBER "" CACHE STRING "The package's build number; empty: the count of commits in git")
set(KPI_BUILD_NUMBER_USED "${KPI_BUILD_NUMBER}")
if(KPI_BUILD_NUMBER_USED STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE KPI_BUILD_NUMBER_USED OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A commit moves HEAD and writes its reflog: the next build configures again and counts anew.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_log AND EXISTS "${head_log}")
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
endif()
if(NOT KPI_BUILD_NUMBER_USED MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No build number: the source has no git history to count. Configure with "
                      "-DKPI_BUILD_NUMBER=<n>, a number larger than the last package's.")
endif()
set(KPI_PACKAGE_VERSION "${PROJECT_VERSION}-${KPI_BUILD_NUMBER_USED}")

# string(TIMESTAMP) takes SOURCE_DATE_EPOCH for the time when it is set.
set(source_date "$ENV{SOURCE_DATE_EPOCH}")
if(commit_time MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
endif()
string(TIMESTAMP KPI_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KPI_BUILD_DAY "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${source_date}")
