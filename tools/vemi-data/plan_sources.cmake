# The flight-plan readers, one file per format (plan_input.h), listed once for vemi-data and the
# fuzzing build.
set(vemi_data_plan_sources
  ${CMAKE_CURRENT_LIST_DIR}/plan_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_fms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_gpx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_flightgear_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_ident_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_document.cpp)
