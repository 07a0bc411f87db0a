# Layer rules. The include rules themselves are checked by the test "layer_rules"
# (tests/layer_rules.sh); the link rule is checked here at configure time.

# corvane_engine_layer(target): a library that must never see the window toolkit. Linking Qt
# into it is a configure error, so a Qt header cannot even be found while compiling it.
function(corvane_engine_layer target)
  set_property(GLOBAL APPEND PROPERTY CORVANE_ENGINE_TARGETS ${target})
endfunction()

function(corvane_check_engine_layers)
  get_property(targets GLOBAL PROPERTY CORVANE_ENGINE_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(libs ${t} LINK_LIBRARIES)
    foreach(l IN LISTS libs)
      if(l MATCHES "^Qt[0-9]*::" OR l MATCHES "corvane_kit")
        message(FATAL_ERROR "engine layer ${t} links ${l}: only Platform/Kit and above may use Qt")
      endif()
    endforeach()
  endforeach()
endfunction()
