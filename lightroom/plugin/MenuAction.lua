-- "Korvane Status": starts the listener when it is not running (the listener script itself
-- returns at once when it already runs) and tells the user how that went.
local LrDialogs = import "LrDialogs"
local LrPathUtils = import "LrPathUtils"
local LrTasks = import "LrTasks"

local title = "Korvane Assistant Bridge"
local serverScript = LrPathUtils.child(_PLUGIN.path, "LightroomSocketServer.lua")
-- The listener opens its port in a task of its own; this long, at most, the menu item waits to
-- hear whether it listens.
local kStartBoundSeconds = 5
local kPollSeconds = 0.1

local function reportFailure(reason)
	LrDialogs.message(title, "Could not start the background assistant connection: " .. tostring(reason), "critical")
end

LrTasks.startAsyncTask(function()
	local ok, err = LrTasks.pcall(dofile, serverScript)
	if not ok then
		reportFailure(err)
		return
	end
	-- Reported as running only once it listens: a port that another program holds must not read
	-- as a working connection.
	local listener = KorvaneSocketStarted
	local waited = 0
	while type(listener) == "table" and not listener.listening and not listener.error and waited < kStartBoundSeconds do
		LrTasks.sleep(kPollSeconds)
		waited = waited + kPollSeconds
	end
	if type(listener) == "table" and listener.listening then
		LrDialogs.message(title, "The background assistant connection is active and running.", "info")
	elseif type(listener) == "table" and listener.error then
		reportFailure(listener.error)
	else
		reportFailure("the listener did not start within " .. kStartBoundSeconds .. " seconds")
	end
end)
