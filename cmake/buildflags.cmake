# The hardening Debian builds its packages with, for every target of ours: the flags that
# dpkg-buildflags gives with all its hardening features on (stack protector, format checks,
# _FORTIFY_SOURCE, read-only relocations bound at start). The optimisation and debugging levels
# stay the build type's, and its file-prefix map is left out: it names the folder the command
# runs in, and the tests find their data through the sources' real paths.
# _FORTIFY_SOURCE works only in an optimised build, and the sanitizers check what it checks.
find_program(KPI_DPKG_BUILDFLAGS dpkg-buildflags)
if(KPI_DPKG_BUILDFLAGS)
  function(kpi_dpkg_buildflags name out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${KPI_DPKG_BUILDFLAGS} --get ${name}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.?|ffile-prefix-map=.*)$")
    set(${out} "${flags}" PARENT_SCOPE)
  endfunction()
  kpi_dpkg_buildflags(CPPFLAGS cppflags)
  kpi_dpkg_buildflags(CFLAGS cflags)
  kpi_dpkg_buildflags(CXXFLAGS cxxflags)
  kpi_dpkg_buildflags(LDFLAGS ldflags)
  if(NOT KPI_SANITIZE)
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${cppflags}>")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${cflags}>" "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
  add_link_options(${ldflags})
endif()
