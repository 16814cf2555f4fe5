// The parts of the SDK stand-ins that are plain Lua: the module tables, the task-aware pcall,
// function contexts, path utilities and the socket's clean-up. The host's primitives arrive as the
// chunk's argument; the chunk defines the global `import` and nothing else.
#include "pluginhost/SdkPrelude.h"

namespace korvane::pluginhost {

const char *sdkPrelude()
{
    return R"lua(
local host = ...
local modules = {}

local function pack(...)
	return { n = select("#", ...), ... }
end

-- LrTasks ----------------------------------------------------------------------------------------

local LrTasks = {
	startAsyncTask = host.startAsyncTask,
	sleep = host.sleep,
	yield = host.yield,
	canYield = host.canYield,
}

-- Lua 5.1's own pcall cannot be yielded across. This one runs the function as a coroutine and
-- passes each of its yields (a sleep, a yield) on to the task that called it, so a task can sleep
-- inside the protected call as Lightroom allows.
function LrTasks.pcall(func, ...)
	local co = coroutine.create(function(...)
		return func(...)
	end)
	local results = pack(coroutine.resume(co, ...))
	while true do
		if not results[1] then
			return false, results[2]
		end
		if coroutine.status(co) == "dead" then
			return unpack(results, 1, results.n)
		end
		results = pack(coroutine.resume(co, coroutine.yield(unpack(results, 2, results.n))))
	end
end

modules.LrTasks = LrTasks

-- LrFunctionContext ------------------------------------------------------------------------------

local Context = {}
Context.__index = Context

function Context:addCleanupHandler(handler)
	self._cleanup[#self._cleanup + 1] = handler
end

function Context:addFailureHandler(handler)
	self._failure[#self._failure + 1] = handler
end

local LrFunctionContext = {}

-- Runs func(context, ...); the clean-up handlers run afterwards, newest first, whether func
-- returned or raised; the failure handlers only when it raised. An error is passed on after them.
function LrFunctionContext.callWithContext(name, func, ...)
	local context = setmetatable({ name = name, _cleanup = {}, _failure = {} }, Context)
	local results = pack(LrTasks.pcall(func, context, ...))
	local ok, message = results[1], results[2]
	if not ok then
		for i = #context._failure, 1, -1 do
			local handled, err = LrTasks.pcall(context._failure[i], false, message)
			if not handled then
				host.reportError("failure handler of " .. tostring(name), err)
			end
		end
	end
	for i = #context._cleanup, 1, -1 do
		local handled, err = LrTasks.pcall(context._cleanup[i], ok, (not ok) and message or nil)
		if not handled then
			host.reportError("clean-up handler of " .. tostring(name), err)
		end
	end
	if not ok then
		error(message, 0)
	end
	return unpack(results, 2, results.n)
end

function LrFunctionContext.postAsyncTaskWithContext(name, func)
	LrTasks.startAsyncTask(function()
		LrFunctionContext.callWithContext(name, func)
	end, name)
end

modules.LrFunctionContext = LrFunctionContext

-- LrSocket ---------------------------------------------------------------------------------------

local LrSocket = {}

function LrSocket.bind(params)
	if type(params) ~= "table" then
		error("LrSocket.bind: expects a table of parameters", 2)
	end
	local socket = host.bindSocket(params)
	if params.functionContext then
		params.functionContext:addCleanupHandler(function()
			socket:close()
		end)
	end
	return socket
end

modules.LrSocket = LrSocket

-- LrPathUtils ------------------------------------------------------------------------------------

local LrPathUtils = {}

function LrPathUtils.child(path, child)
	if path:sub(-1) == "/" then
		return path .. child
	end
	return path .. "/" .. child
end

function LrPathUtils.leafName(path)
	return path:match("([^/]*)/*$")
end

function LrPathUtils.parent(path)
	local trimmed = path:gsub("/+$", "")
	local parent = trimmed:match("^(.*)/[^/]*$")
	if parent == nil then
		return nil
	end
	if parent == "" then
		return "/"
	end
	return parent
end

function LrPathUtils.extension(path)
	return LrPathUtils.leafName(path):match("%.([^%.]*)$") or ""
end

function LrPathUtils.removeExtension(path)
	local extension = LrPathUtils.extension(path)
	if extension == "" then
		return path
	end
	return path:sub(1, #path - #extension - 1)
end

function LrPathUtils.addExtension(path, extension)
	return path .. "." .. extension
end

LrPathUtils.standardizePath = host.standardizePath

modules.LrPathUtils = LrPathUtils

-- LrFileUtils ------------------------------------------------------------------------------------

local function iterate(list)
	local i = 0
	return function()
		i = i + 1
		return list[i]
	end
end

modules.LrFileUtils = {
	exists = host.fileExists,
	readFile = host.readFile,
	directoryEntries = function(path)
		return iterate(host.listDirectory(path, false))
	end,
	files = function(path)
		return iterate(host.listDirectory(path, true))
	end,
}

-- The catalog ------------------------------------------------------------------------------------

-- A write access first waits its turn for the catalog, which yields the task in Lightroom; a
-- plain pcall around it therefore fails there, and fails here the same way.
do
	local catalog = host.activeCatalog()
	local write = catalog.withWriteAccessDo
	catalog.withWriteAccessDo = function(...)
		host.awaitWriteAccess()
		return write(...)
	end
end

-- The rest -----------------------------------------------------------------------------------

modules.LrApplication = {
	activeCatalog = host.activeCatalog,
	developPresetFolders = host.developPresetFolders,
}

modules.LrApplicationView = {
	getCurrentModuleName = host.getCurrentModuleName,
	switchToModule = host.switchToModule,
}

modules.LrDate = {
	currentTime = host.currentTime,
}

modules.LrDialogs = {
	message = host.message,
	showError = function(text)
		host.message(tostring(text), nil, "critical")
	end,
}

function import(name)
	local module = modules[name]
	if module == nil then
		error("import: this host has no SDK module named " .. tostring(name), 2)
	end
	return module
end
)lua";
}

} // namespace korvane::pluginhost
