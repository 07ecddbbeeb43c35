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

# wx::wx is the GUI toolkit (the dialog); wx::base its non-GUI part (the
# settings store), which is all the headless bridge links.
function(veldrin_wx_target target components)
    veldrin_wx_config(wx_cxxflags --cxxflags ${components})
    veldrin_wx_config(wx_libs --libs ${components})
    # wx-config makes every program a GUI-subsystem one; the program asks for
    # that itself (add_executable WIN32), the tests stay console programs.
    list(REMOVE_ITEM wx_libs -mwindows -Wl,--subsystem,windows)

    add_library(${target} INTERFACE IMPORTED GLOBAL)
    foreach(flag IN LISTS wx_cxxflags)
        if(flag MATCHES "^-I(.*)")
            target_include_directories(${target} SYSTEM INTERFACE ${CMAKE_MATCH_1})
            list(APPEND include_dirs ${CMAKE_MATCH_1})
        elseif(flag STREQUAL "-DwxUSE_GUI=0")
            # The settings code links the base library alone, but the dialog
            # includes it with the GUI headers: one setting for both.
        elseif(flag MATCHES "^-D(.*)")
            target_compile_definitions(${target} INTERFACE ${CMAKE_MATCH_1})
        else()
            target_compile_options(${target} INTERFACE ${flag})
        endif()
    endforeach()
    target_link_libraries(${target} INTERFACE ${wx_libs})
    set(VELDRIN_WX_INCLUDE_DIRS ${include_dirs} PARENT_SCOPE)
endfunction()

veldrin_wx_target(wx::base base)
veldrin_wx_target(wx::wx core,base)
