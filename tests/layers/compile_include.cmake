# Compiles one line, #include "HEADER", against the include trees ROOTS
# (separated by |) and checks the result: EXPECT=fail wants the compiler to
# miss exactly that header, EXPECT=pass wants it to compile.
#   cmake -DCOMPILER=c++ -DROOTS=a|b -DHEADER=host/common/backend.h -DEXPECT=fail
#         -DWORK=dir -P compile_include.cmake
string(REPLACE "|" ";" roots "${ROOTS}")
set(flags)
foreach(root IN LISTS roots)
    list(APPEND flags -I${root})
endforeach()
string(MAKE_C_IDENTIFIER "${HEADER}" probe)
file(MAKE_DIRECTORY ${WORK})
set(source ${WORK}/${probe}.cpp)
file(WRITE ${source} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${source}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "pass")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${HEADER} should compile against ${ROOTS}:\n${out}")
    endif()
elseif(rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled against ${ROOTS}: the include runs up a layer")
elseif(NOT out MATCHES "${HEADER}[^\n]*(No such file|not found)")
    message(FATAL_ERROR "${HEADER} failed against ${ROOTS} for another reason:\n${out}")
endif()
