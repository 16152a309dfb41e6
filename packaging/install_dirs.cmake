# Where the program is installed. RootDir is the program folder less its last 7 characters,
# "/KPI_15", so the planning program's DATA and SYSTEM folders are expected in KPI_ROOT_DIR.
# Included by the install rules and by the package's test.
set(KPI_ROOT_DIR /opt/kpi CACHE PATH
    "The planning program's root: DATA and SYSTEM are read there, the program goes in its KPI_15")
if(NOT IS_ABSOLUTE "${KPI_ROOT_DIR}")
  message(FATAL_ERROR "KPI_ROOT_DIR must be an absolute path, not '${KPI_ROOT_DIR}'")
endif()
# The folder name has 6 characters: with its separator it is the 7 that RootDir drops.
set(KPI_PROGRAM_DIR "${KPI_ROOT_DIR}/KPI_15")
