# The application model and the typed prompt's local rules. It sits on top of the services:
# the Lightroom bridge, the window control, the slider parser and the voice interfaces.
add_library(korvane_model STATIC
    AppIntentRouter.h AppIntentRouter.cpp
    AppModel.h AppModel.cpp
    ComputerUseOperations.h
    LightroomOperations.h
    LightroomServiceOperations.h LightroomServiceOperations.cpp
    MacComputerUseOperations.h MacComputerUseOperations.cpp
    PromptRules.h PromptRules.cpp
    ${CMAKE_SOURCE_DIR}/voice/RealtimeVoice.h
    ${CMAKE_SOURCE_DIR}/voice/SpeechFeedback.h
    ${CMAKE_SOURCE_DIR}/voice/WakeWordListener.h
)
target_link_libraries(korvane_model PUBLIC korvane_control korvane_sliderparser korvane_lightroom korvane_records korvane_platform Qt6::Core)
