-- "Korvane Status": starts the listener when it is not running (the listener script itself
-- returns at once when it already runs) and tells the user how that went.
local LrDialogs = import "LrDialogs"
local LrPathUtils = import "LrPathUtils"
local LrTasks = import "LrTasks"

local title = "Korvane Assistant Bridge"
local serverScript = LrPathUtils.child(_PLUGIN.path, "LightroomSocketServer.lua")

local ok, err = LrTasks.pcall(dofile, serverScript)
if ok then
	LrDialogs.message(title, "The background assistant connection is active and running.", "info")
else
	LrDialogs.message(title, "Could not start the background assistant connection: " .. tostring(err), "critical")
end
