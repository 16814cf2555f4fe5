-- Manifest of the Korvane bridge plug-in for Lightroom Classic.
-- Lightroom Classic reads this table when it loads the plug-in: it runs the listener script at
-- once and offers "Korvane Status" in the Plug-in Extras submenus of the Library and File menus,
-- both of which (re)start the listener and report whether it runs.
return {
	LrSdkVersion = 6.0,
	LrSdkMinimumVersion = 5.0,
	LrToolkitIdentifier = "com.korvane.Korvane",
	LrPluginName = "Korvane Assistant Bridge",
	LrInitPlugin = "LightroomSocketServer.lua",
	LrLibraryMenuItems = {
		{ title = "Korvane Status", file = "MenuAction.lua" },
	},
	LrExportMenuItems = {
		{ title = "Korvane Status", file = "MenuAction.lua" },
	},
	VERSION = { major = 1, minor = 0, revision = 0 },
}
