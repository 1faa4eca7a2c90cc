# dg_warnings(target): the project's warning set, applied per target.
function(dg_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
endfunction()
