# The slider prompt parser: plain text in, one slider request out. Its own small library so the
# command parsers and the model can use it without the rest of the Lightroom service.
add_library(korvane_sliderparser STATIC
    ${CMAKE_CURRENT_LIST_DIR}/LightroomSliderPromptParser.h
    ${CMAKE_CURRENT_LIST_DIR}/LightroomSliderPromptParser.cpp
)
target_link_libraries(korvane_sliderparser PUBLIC Qt6::Core)
