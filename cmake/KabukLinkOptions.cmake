# kabuk_remove_link_option(TARGET OPTION): takes OPTION out of the link options that TARGET
# passes on to whatever links it. A target that passes on none is left as it is: what
# get_target_property gives for a missing property (a NAME-NOTFOUND text), written back,
# would become a link option of its own and break every link.
function(kabuk_remove_link_option target option)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(NOT options)
    return()
  endif()
  list(REMOVE_ITEM options "${option}")
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
endfunction()
