# Writes OUTPUT, a C++ file that holds each of the files in ASSETS (NAME=PATH
# pairs, separated by ';') as a raw string literal, so that the program
# carries its web page with it. Run with cmake -P.
set(text "// Made by cmake/EmbedAssets.cmake from views/web/assets: edit those.\n")
string(APPEND text "#include \"views/web/WebAssets.h\"\n\nnamespace web_assets {\n")
foreach(pair ${ASSETS})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    file(READ "${path}" content)
    string(FIND "${content}" ")asset\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${path} holds the literal's end marker")
    endif()
    string(APPEND text "extern const char ${name}[] = R\"asset(${content})asset\";\n")
endforeach()
string(APPEND text "}  // namespace web_assets\n")
file(WRITE "${OUTPUT}" "${text}")
