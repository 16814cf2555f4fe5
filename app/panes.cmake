# The window's panes beside the conversation: the artifact inspector with its markdown view, the
# photo tray, and the intents that reach the program from outside (command line, session bus).
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)

add_library(korvane_panes STATIC
    markdown/MarkdownParser.h markdown/MarkdownParser.cpp
    intents/AppIntents.h intents/AppIntents.cpp
    intents/IntentBus.h intents/IntentBus.cpp
    tray/ThumbnailLoader.h tray/ThumbnailLoader.cpp
)
target_link_libraries(korvane_panes PUBLIC korvane_model Qt6::Gui Qt6::DBus)
