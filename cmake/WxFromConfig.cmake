# wxWidgets for the cross-build: a static wxMSW described by its own wx-config
# (scripts/build-wx-msw.sh makes one). Its headers are system headers, so our
# warnings apply to our code only.
set(VELDRIN_WX_CONFIG "" CACHE FILEPATH "wx-config of the wxMSW build to link")
if(NOT VELDRIN_WX_CONFIG OR NOT EXISTS "${VELDRIN_WX_CONFIG}")
    message(FATAL_ERROR "Set VELDRIN_WX_CONFIG to the wx-config of a wxMSW build")
endif()

function(veldrin_wx_config out)
    execute_process(COMMAND ${VELDRIN_WX_CONFIG} ${ARGN} OUTPUT_VARIABLE text
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(text UNIX_COMMAND "${text}")
    set(${out} ${text} PARENT_SCOPE)
endfunction()

veldrin_wx_config(wx_cxxflags --cxxflags core,base,net)
veldrin_wx_config(wx_libs --libs core,base,net)
# wx-config makes every program a GUI-subsystem one; the program asks for that
# itself (add_executable WIN32), the tests stay console programs.
list(REMOVE_ITEM wx_libs -mwindows -Wl,--subsystem,windows)

add_library(wx::wx INTERFACE IMPORTED)
foreach(flag IN LISTS wx_cxxflags)
    if(flag MATCHES "^-I(.*)")
        target_include_directories(wx::wx SYSTEM INTERFACE ${CMAKE_MATCH_1})
        list(APPEND VELDRIN_WX_INCLUDE_DIRS ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-D(.*)")
        target_compile_definitions(wx::wx INTERFACE ${CMAKE_MATCH_1})
    else()
        target_compile_options(wx::wx INTERFACE ${flag})
    endif()
endforeach()
target_link_libraries(wx::wx INTERFACE ${wx_libs})
