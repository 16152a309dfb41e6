# The compiler's warnings for every target of ours, set once for the whole tree. Qt, libmdb,
# glib and the generated UNO headers come in as SYSTEM includes, so their warnings stay out.
# KPI_WERROR=ON (CI) makes every warning an error.
option(KPI_WERROR "Treat the compiler's warnings as errors" OFF)

add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(KPI_WERROR)
  add_compile_options(-Werror)
endif()
