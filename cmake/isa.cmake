# The one rule for code compiled for an x86-64 instruction-set level: a source or
# header whose name ends in _<level>.cpp or _<level>.hpp is compiled with that level's
# flags, and nothing else is. The levels are those of solver/cpu/features.hpp's
# IsaLevel, each a superset of the one before it:
#   avx2    AVX2 (with AVX)
#   fma     AVX2 and FMA3
#   avx512  AVX-512F and AVX-512DQ, with AVX2 and FMA3
# Such a file is entered only when the CPU has its level (solver/cpu/features.hpp) and
# holds its code in a namespace of its own with internal linkage, so that no function
# compiled with its flags can stand in for one of portable code.

# The level's compile flags of the file named path, in out_var; empty for a portable file.
function(isa_flags_of path out_var)
  get_filename_component(name ${path} NAME_WE)
  set(flags "")
  if(name MATCHES "_avx512$")
    set(flags "-mavx512f;-mavx512dq;-mavx2;-mfma")
  elseif(name MATCHES "_fma$")
    set(flags "-mavx2;-mfma")
  elseif(name MATCHES "_avx2$")
    set(flags "-mavx2")
  endif()
  set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

# Adds the x86-64 level files to target, each compiled with its flags; off x86-64 they
# are left out, and the portable forms are the whole of the code. Each file's object
# is recorded in the global property ISA_OBJECTS (a generator expression naming it
# among the target's objects) for the test that such objects define no symbol that
# another object's copy could be merged with (tests/isa_symbols.sh).
function(target_isa_sources target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
  endif()
  foreach(source ${ARGN})
    isa_flags_of(${source} flags)
    if(NOT flags)
      message(FATAL_ERROR "${source}: an instruction-set file's name ends in _avx2, _fma or _avx512")
    endif()
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${flags}")
    string(REPLACE "." "[.]" object_pattern "/${source}.o$")
    set_property(GLOBAL APPEND PROPERTY ISA_OBJECTS "$<FILTER:$<TARGET_OBJECTS:${target}>,INCLUDE,${object_pattern}>")
  endforeach()
endfunction()
