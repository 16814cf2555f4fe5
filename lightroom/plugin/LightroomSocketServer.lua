-- Korvane's listener inside Lightroom Classic.
--
-- Lightroom runs this script when it loads the plug-in, and the "Korvane Status" menu item runs it
-- again. It listens on 127.0.0.1:54321 for one JSON command per line, carries each command out
-- through the Lightroom SDK and answers with a JSON file /tmp/korvane-lightroom-<request id>.json
-- that the Korvane application polls for. Nothing is ever sent back over the connection.
--
-- Commands are read by searching the text for the keys they need rather than by a full JSON
-- parser: Lightroom ships none, and the application's commands are small flat objects.
--
-- Only commands that carry the secret from the file "bridge_token" next to this script are
-- carried out, so other users of the machine and web pages that post to local ports cannot drive
-- the catalog; and only before their "expires_at", when the application stops waiting for the
-- reply.

local LrApplication = import "LrApplication"
local LrApplicationView = import "LrApplicationView"
local LrDate = import "LrDate"
local LrFileUtils = import "LrFileUtils"
local LrFunctionContext = import "LrFunctionContext"
local LrPathUtils = import "LrPathUtils"
local LrSocket = import "LrSocket"
local LrTasks = import "LrTasks"

local kPort = 54321
-- No command of the application comes near this; anything longer is refused unread.
local kMaxMessageBytes = 1024 * 1024
local kMaxLoggedBytes = 2000
-- Past this size the log starts afresh and its earlier part is kept as lua_debug.log.1.
local kMaxLogBytes = 1024 * 1024
-- The application writes its command as soon as it connects, and closes. A client that has sent
-- no command (a line with the token) this long after connecting is dropped, and any client still
-- connected after kClientSeconds, so that it cannot hold the one listening slot and keep commands
-- waiting.
local kSilentClientSeconds = 0.25
local kClientSeconds = 2
-- LrDate counts seconds from 1 January 2001; a command's expiry counts milliseconds from 1970.
local kSecondsFrom1970To2001 = 978307200

local logPath = LrPathUtils.child(_PLUGIN.path, "lua_debug.log")
local previousLogPath = logPath .. ".1"
local tokenPath = LrPathUtils.child(_PLUGIN.path, "bridge_token")

-- Debug log -------------------------------------------------------------------------------------

-- Log lines hold text from outside (commands, file names): control characters are escaped so a
-- line can never forge another, and long texts are cut.
local function printable(text)
	text = tostring(text)
	local length = #text
	if length > kMaxLoggedBytes then
		text = text:sub(1, kMaxLoggedBytes) .. "... (" .. length .. " bytes)"
	end
	return (text:gsub("%c", function(c)
		return string.format("\\x%02X", c:byte())
	end))
end

local function exists(path)
	local file = io.open(path, "rb")
	if file then
		file:close()
		return true
	end
	return false
end

-- The log holds commands and photo paths, so it must stay private to the user. Lua can create a
-- file only with the default permissions, so the plug-in never creates one: the application
-- creates lua_debug.log and lua_debug.log.1 with mode 0600 when it installs the plug-in, and the
-- plug-in only writes into them, empties them and swaps their names, which keeps their mode.
local function startLogAfresh()
	if exists(previousLogPath) then
		local swap = logPath .. ".swap"
		if os.rename(previousLogPath, swap) then
			if os.rename(logPath, previousLogPath) then
				os.rename(swap, logPath)
			else
				os.rename(swap, previousLogPath)
			end
		end
	end
	-- Opening an existing file for writing empties it and leaves its mode as it is.
	if exists(logPath) then
		local file = io.open(logPath, "w")
		if file then
			file:close()
		end
	end
end

local function log(message)
	pcall(function()
		-- "r+" opens only a file that exists.
		local file = io.open(logPath, "r+")
		if not file then
			return
		end
		local size = file:seek("end")
		if size and size >= kMaxLogBytes then
			file:close()
			startLogAfresh()
			file = io.open(logPath, "r+")
			if not file then
				return
			end
			file:seek("end")
		end
		file:write(os.date() .. ": " .. printable(message) .. "\n")
		file:close()
	end)
end

-- Reading a command -----------------------------------------------------------------------------

-- White space off both ends in time linear in the length (the pattern "^%s*(.-)%s*$" takes
-- quadratic time on a long run of blanks).
local function trim(text)
	local first = text:find("%S")
	if not first then
		return ""
	end
	local last = #text
	while text:find("^%s", last) do
		last = last - 1
	end
	return text:sub(first, last)
end

-- From just after an opening quote, the raw text up to the first quote that no backslash escapes,
-- and the position of that closing quote.
local function scanString(text, start)
	local i = start
	while true do
		local q = text:find('["\\]', i)
		if not q then
			return nil
		end
		if text:sub(q, q) == "\\" then
			i = q + 2
		else
			return text:sub(start, q - 1), q
		end
	end
end

local function utf8Char(code)
	if code < 0x80 then
		return string.char(code)
	elseif code < 0x800 then
		return string.char(0xC0 + math.floor(code / 0x40), 0x80 + code % 0x40)
	elseif code < 0x10000 then
		return string.char(0xE0 + math.floor(code / 0x1000), 0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
	end
	return string.char(0xF0 + math.floor(code / 0x40000), 0x80 + math.floor(code / 0x1000) % 0x40,
		0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local kReplacementChar = "\239\191\189"
local kSimpleEscapes = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

-- Decodes the escapes of a JSON string body (RFC 8259), so "\/" is "/" and "\u00e9" is "é".
local function decodeJsonString(raw)
	if not raw:find("\\", 1, true) then
		return raw
	end
	local out = {}
	local i, n = 1, #raw
	while i <= n do
		local backslash = raw:find("\\", i, true)
		if not backslash then
			out[#out + 1] = raw:sub(i)
			break
		end
		out[#out + 1] = raw:sub(i, backslash - 1)
		local e = raw:sub(backslash + 1, backslash + 1)
		if kSimpleEscapes[e] then
			out[#out + 1] = kSimpleEscapes[e]
			i = backslash + 2
		elseif e == "u" and raw:match("^%x%x%x%x", backslash + 2) then
			local code = tonumber(raw:sub(backslash + 2, backslash + 5), 16)
			i = backslash + 6
			if code >= 0xD800 and code <= 0xDBFF then
				local low = raw:match("^\\u(%x%x%x%x)", i)
				low = low and tonumber(low, 16)
				if low and low >= 0xDC00 and low <= 0xDFFF then
					code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
					i = i + 6
				else
					code = nil
				end
			elseif code >= 0xDC00 and code <= 0xDFFF then
				code = nil
			end
			out[#out + 1] = code and utf8Char(code) or kReplacementChar
		else
			-- Not a JSON escape: keep the character after the backslash.
			out[#out + 1] = e
			i = backslash + 2
		end
	end
	return table.concat(out)
end

-- Whether the text is one JSON object and nothing more: it opens with "{", every string in it is
-- closed, and the brace that closes the first one is its last character apart from blanks. Not a
-- full JSON check, but it tells a whole command from one cut off on its way, whose keys would
-- otherwise be read as if the missing ones had been left out on purpose.
local function isWholeObject(text)
	local i = text:find("%S")
	if not i or text:sub(i, i) ~= "{" then
		return false
	end
	local depth = 0
	while true do
		local at = text:find('[{}%[%]"]', i)
		if not at then
			return false
		end
		local c = text:sub(at, at)
		if c == '"' then
			local _, close = scanString(text, at + 1)
			if not close then
				return false
			end
			i = close + 1
		elseif c == "{" or c == "[" then
			depth = depth + 1
			i = at + 1
		else
			depth = depth - 1
			if depth == 0 then
				return text:find("%S", at + 1) == nil
			end
			i = at + 1
		end
	end
end

-- The first string value of a key, decoded; nothing when the key is missing or its string empty.
local function readString(text, key)
	local _, e = text:find('"' .. key .. '"%s*:%s*"')
	if not e then
		return nil
	end
	local raw = scanString(text, e + 1)
	if not raw or raw == "" then
		return nil
	end
	return decodeJsonString(raw)
end

-- Plain decimal only: digits, points and minus signs.
local function readNumber(text, key)
	local run = text:match('"' .. key .. '"%s*:%s*([%d%.%-]+)')
	return run and tonumber(run)
end

-- The bare word true only: "trueish" or "true1" is no Boolean.
local function readTrue(text, key)
	local after = text:match('"' .. key .. '"%s*:%s*true(.?)')
	return after ~= nil and not after:find("[%w_]")
end

-- The strings of an array value, in order; a "]" inside a string does not end the array.
local function readStringArray(text, key)
	local list = {}
	local _, e = text:find('"' .. key .. '"%s*:%s*%[')
	if not e then
		return list
	end
	local i = e + 1
	while true do
		local q = text:find('[%]"]', i)
		if not q or text:sub(q, q) == "]" then
			break
		end
		local raw, close = scanString(text, q + 1)
		if not raw then
			break
		end
		list[#list + 1] = decodeJsonString(raw)
		i = close + 1
	end
	return list
end

local function readCommand(text)
	return {
		token = readString(text, "token"),
		request_id = readString(text, "request_id"),
		action = readString(text, "action"),
		slider = readString(text, "slider"),
		value = readNumber(text, "value"),
		expires_at = readNumber(text, "expires_at"),
		relative = readTrue(text, "relative"),
		type = readString(text, "type"),
		adjustments = readString(text, "adjustments"),
		preset_name = readString(text, "preset_name"),
		folder_path = readString(text, "folder_path"),
		target_paths = readStringArray(text, "target_paths"),
	}
end

-- The secret never reaches a log line or a reply: its value is blanked wherever the key appears.
local function redactToken(text)
	local out, i = {}, 1
	while true do
		local _, e = text:find('"token"%s*:%s*"', i)
		if not e then
			break
		end
		local _, close = scanString(text, e + 1)
		out[#out + 1] = text:sub(i, e) .. "***"
		if not close then
			i = #text + 1
			break
		end
		i = close
	end
	out[#out + 1] = text:sub(i)
	return table.concat(out)
end

-- Read afresh for every command, so a token that the application renews counts at once.
local function expectedToken()
	local file = io.open(tokenPath, "rb")
	if not file then
		return nil
	end
	local text = file:read("*a")
	file:close()
	text = text and trim(text)
	if not text or text == "" then
		return nil
	end
	return text
end

-- Writing a reply -------------------------------------------------------------------------------

-- Replies are parsed by a strict JSON reader, so text that came from outside (an echoed message,
-- a file name) must not carry broken UTF-8: each invalid byte becomes U+FFFD.
local function validUtf8(s)
	if not s:find("[\128-\255]") then
		return s
	end
	local out = {}
	local i, n = 1, #s
	while i <= n do
		local c = s:byte(i)
		local length = 0
		if c < 0x80 then
			length = 1
		elseif c >= 0xC2 and c <= 0xDF then
			length = 2
		elseif c >= 0xE0 and c <= 0xEF then
			length = 3
		elseif c >= 0xF0 and c <= 0xF4 then
			length = 4
		end
		local valid = length > 0 and i + length - 1 <= n
		if valid and length > 1 then
			for k = i + 1, i + length - 1 do
				local b = s:byte(k)
				if b < 0x80 or b > 0xBF then
					valid = false
					break
				end
			end
			local second = s:byte(i + 1)
			if valid and ((c == 0xE0 and second < 0xA0) or (c == 0xED and second > 0x9F)
				or (c == 0xF0 and second < 0x90) or (c == 0xF4 and second > 0x8F)) then
				valid = false
			end
		end
		if valid then
			out[#out + 1] = s:sub(i, i + length - 1)
			i = i + length
		else
			out[#out + 1] = kReplacementChar
			i = i + 1
		end
	end
	return table.concat(out)
end

local function encodeString(s)
	s = validUtf8(s)
	s = s:gsub("\\", "\\\\")
	s = s:gsub('"', '\\"')
	s = s:gsub("\n", "\\n")
	s = s:gsub("[%z\1-\31]", function(c)
		return string.format("\\u%04x", c:byte())
	end)
	return '"' .. s .. '"'
end

-- Neither NaN nor an infinity: JSON has neither, and a value too large for a number ("1" and 400
-- zeros) reads as infinity, which no slider takes.
local function isFinite(number)
	return number ~= nil and number == number and number ~= math.huge and number ~= -math.huge
end

local function encodeValue(value)
	local kind = type(value)
	if kind == "string" then
		return encodeString(value)
	elseif kind == "number" then
		if not isFinite(value) then
			return "null"
		end
		return tostring(value)
	elseif kind == "boolean" then
		return tostring(value)
	end
	return "null"
end

local function encodeReply(reply)
	local parts = {}
	for key, value in pairs(reply) do
		parts[#parts + 1] = '"' .. key .. '":' .. encodeValue(value)
	end
	return "{" .. table.concat(parts, ",") .. "}\n"
end

local function replyPath(requestId)
	return "/tmp/korvane-lightroom-" .. requestId:gsub("[^A-Za-z0-9%-_]", "_") .. ".json"
end

-- /tmp is shared with every user: the reply goes into a fresh private file first (os.tmpname
-- creates it for its owner alone) and is then renamed into place, so a reader sees either no
-- reply or all of it, and nobody else can read it.
local function sendReply(requestId, reply)
	requestId = requestId or ""
	reply.request_id = requestId
	local text = encodeReply(reply)
	log("sendReply: " .. text)
	local path = replyPath(requestId)
	local ok, err = pcall(function()
		local temporary = os.tmpname()
		local file, openError = io.open(temporary, "wb")
		if not file then
			os.remove(temporary)
			error(openError, 0)
		end
		local wrote, writeError = file:write(text)
		-- The text may still sit in the file's buffer: only the close tells whether it all
		-- reached the disk, and a cut reply must never be renamed into place.
		local closed, closeError = file:close()
		if not wrote or not closed then
			os.remove(temporary)
			error(writeError or closeError, 0)
		end
		local renamed, renameError = os.rename(temporary, path)
		if not renamed then
			os.remove(temporary)
			error(renameError, 0)
		end
	end)
	if ok then
		log("reply file written: " .. path)
	else
		log("reply file write failed: " .. tostring(err))
	end
end

-- Shared steps of the actions -------------------------------------------------------------------

local function success(message)
	return { status = "success", message = message }
end

local function failure(message)
	return { status = "error", message = message }
end

local kSliderKeys = {
	exposure = "Exposure2012",
	contrast = "Contrast2012",
	highlights = "Highlights2012",
	shadows = "Shadows2012",
	whites = "Whites2012",
	blacks = "Blacks2012",
	temperature = "Temperature",
	temp = "Temperature",
	tint = "Tint",
	texture = "Texture",
	clarity = "Clarity",
	dehaze = "Dehaze",
	vibrance = "Vibrance",
	saturation = "Saturation",
	sat = "Saturation",
	grain = "GrainAmount",
	grainamount = "GrainAmount",
	grainsize = "GrainSize",
	grainfrequency = "GrainFrequency",
}

-- A name we do not know is passed on as sent, so any develop setting can be reached by its key.
local function settingKey(slider)
	return kSliderKeys[slider:lower()] or slider
end

local kPhotoExtensions = {}
for _, extension in ipairs({ "jpg", "jpeg", "png", "tif", "tiff", "heic", "heif", "dng", "arw", "cr2",
	"cr3", "nef", "nrw", "raf", "rw2", "orf", "pef", "srw", "x3f" }) do
	kPhotoExtensions[extension] = true
end

local function countLabel(count)
	if count == 1 then
		return "1 photo"
	end
	return tostring(count) .. " photos"
end

local function missingSuffix(missing)
	if missing > 0 then
		return " (" .. tostring(missing) .. " missing)"
	end
	return ""
end

local function currentSetting(settings, key)
	local value = settings and settings[key]
	if type(value) == "number" then
		return value
	end
	return 0
end

local function developSettingsOf(photo)
	local ok, settings = LrTasks.pcall(photo.getDevelopSettings, photo)
	if ok and type(settings) == "table" then
		return settings
	end
	return {}
end

local function switchToDevelop(logPrefix)
	local module = LrApplicationView.getCurrentModuleName()
	if logPrefix then
		log(logPrefix .. ": active module is " .. tostring(module))
	end
	if module ~= "develop" then
		if logPrefix then
			log(logPrefix .. ": switching to develop module")
		end
		LrApplicationView.switchToModule("develop")
		LrTasks.sleep(0.3)
	end
end

-- The photos a command acts on: those named by its target paths (with the number not found), or
-- else the photo that Lightroom has active.
local function targetPhotos(catalog, command)
	local photos, missing = {}, 0
	catalog:withReadAccessDo(function()
		if #command.target_paths == 0 then
			local photo = catalog:getTargetPhoto()
			if photo then
				photos[1] = photo
			end
			return
		end
		local allPhotos
		for _, path in ipairs(command.target_paths) do
			local photo
			if catalog.findPhotoByPath then
				local ok, found = LrTasks.pcall(catalog.findPhotoByPath, catalog, path)
				if ok then
					photo = found
				end
			end
			if not photo then
				if not allPhotos then
					local ok, list = LrTasks.pcall(catalog.getAllPhotos, catalog)
					allPhotos = (ok and type(list) == "table") and list or {}
				end
				for _, candidate in ipairs(allPhotos) do
					local ok, candidatePath = LrTasks.pcall(candidate.getRawMetadata, candidate, "path")
					if ok and candidatePath == path then
						photo = candidate
						break
					end
				end
			end
			if photo then
				photos[#photos + 1] = photo
			else
				missing = missing + 1
			end
		end
	end)
	return photos, missing
end

-- Lightroom raises inside a catalog write when it cannot take the change (or the catalog is busy).
-- That becomes an error reply: without one the application would wait, time out and try its
-- fallback, which could apply the same change a second time.
local function writeOrFailure(catalog, writeName, failurePrefix, body)
	local ok, err = LrTasks.pcall(catalog.withWriteAccessDo, catalog, writeName, body)
	if ok then
		return nil
	end
	return failure(failurePrefix .. tostring(err))
end

local function normalisedName(name)
	return trim(tostring(name or ""):lower())
end

-- A preset by name: an exact match (ignoring case and surrounding blanks) wins at once, otherwise
-- the first preset whose name contains the requested one. Returns the preset, or nothing and an
-- error text.
local function findDevelopPreset(requested)
	if type(LrApplication.developPresetFolders) ~= "function" then
		return nil, "Lightroom preset folder API is unavailable."
	end
	local ok, folders = LrTasks.pcall(LrApplication.developPresetFolders)
	if not ok or not folders then
		return nil, "Could not read Lightroom preset folders."
	end
	local wanted = normalisedName(requested)
	local partial
	for _, folder in ipairs(folders) do
		local presets = {}
		for _, method in ipairs({ "getDevelopPresets", "getPresets", "getChildPresets" }) do
			local found, fn = pcall(function()
				return folder[method]
			end)
			if found and type(fn) == "function" then
				local listed, list = LrTasks.pcall(fn, folder)
				if listed and type(list) == "table" then
					presets = list
					break
				end
			end
		end
		for _, preset in ipairs(presets) do
			local named, name = LrTasks.pcall(preset.getName, preset)
			local normalised = normalisedName(named and name or "")
			if normalised == wanted then
				return preset
			end
			if not partial and normalised:find(wanted, 1, true) then
				partial = preset
			end
		end
	end
	return partial
end

-- The supported photo files directly inside a folder, as full paths in ascending order. The
-- listing goes through Lightroom's own directory iterator, so the path never reaches a shell.
local function photoFilesIn(folder)
	local files = {}
	-- "/photos/" and "/photos" are one folder: its files must get one path each, never "//".
	local base = folder:gsub("/+$", "")
	pcall(function()
		for entry in LrFileUtils.directoryEntries(folder) do
			local name = LrPathUtils.leafName(entry)
			if name:sub(1, 1) ~= "." then
				local extension = name:match("%.([^%.]*)$")
				if extension and kPhotoExtensions[extension:lower()] then
					files[#files + 1] = base .. "/" .. name
				end
			end
		end
	end)
	table.sort(files)
	return files
end

-- The first three adjacent non-empty fields of an item, as the first match of the pattern
-- "([^:]+):([^:]+):([^:]+)" gives them, found with plain searches for ":" (that pattern takes
-- quadratic time on a long item without colons).
local function itemFields(item)
	local fields, start = {}, 1
	while true do
		local colon = item:find(":", start, true)
		if not colon then
			fields[#fields + 1] = item:sub(start)
			break
		end
		fields[#fields + 1] = item:sub(start, colon - 1)
		start = colon + 1
	end
	for i = 1, #fields - 2 do
		if fields[i] ~= "" and fields[i + 1] ~= "" and fields[i + 2] ~= "" then
			return fields[i], fields[i + 1], fields[i + 2]
		end
	end
	return nil
end

-- Batch items "slider:value:relative" separated by ";"; items whose value is no finite number are
-- dropped.
local function parseAdjustments(text)
	local items = {}
	for item in text:gmatch("[^;]+") do
		local slider, value, relative = itemFields(item)
		local number = value and tonumber(value)
		if isFinite(number) then
			items[#items + 1] = { key = settingKey(slider), value = number, relative = relative == "1" }
		end
	end
	return items
end

-- Actions ---------------------------------------------------------------------------------------

local actions = {}

actions.ping = function()
	return success("pong")
end

actions.adjust_slider = function(command, catalog)
	log("adjust_slider: begin")
	switchToDevelop("adjust_slider")
	if not command.slider or not isFinite(command.value) then
		return failure("Missing slider or value")
	end
	local key = settingKey(command.slider)
	local photos, missing = targetPhotos(catalog, command)
	if #photos == 0 then
		return failure("No target photos found")
	end
	local newValue
	local refused = writeOrFailure(catalog, "Korvane Slider", "Could not adjust slider: ", function()
		for _, photo in ipairs(photos) do
			newValue = command.value
			if command.relative then
				newValue = currentSetting(developSettingsOf(photo), key) + command.value
			end
			photo:applyDevelopSettings({ [key] = newValue })
		end
	end)
	if refused then
		return refused
	end
	local message = "Adjusted " .. key .. " on " .. countLabel(#photos)
	if #photos == 1 then
		message = message .. " to " .. tostring(newValue)
	end
	return success(message .. missingSuffix(missing))
end

actions.apply_preset = function(command, catalog)
	log("apply_preset: begin")
	-- A name of blanks alone would match every preset as a part of its name.
	if not command.preset_name or normalisedName(command.preset_name) == "" then
		return failure("Missing preset name")
	end
	switchToDevelop(nil)
	local photos, missing = targetPhotos(catalog, command)
	if #photos == 0 then
		return failure("No target photos found")
	end
	local preset, lookupError = findDevelopPreset(command.preset_name)
	if not preset then
		return failure(lookupError or ("Preset not found: " .. command.preset_name))
	end
	local refused = writeOrFailure(catalog, "Korvane Apply Preset", "Could not apply preset: ", function()
		for _, photo in ipairs(photos) do
			photo:applyDevelopPreset(preset, _PLUGIN)
		end
	end)
	if refused then
		return refused
	end
	local named, presetName = LrTasks.pcall(preset.getName, preset)
	if not named or not presetName then
		presetName = command.preset_name
	end
	return success("Applied preset " .. tostring(presetName) .. " to " .. countLabel(#photos) .. missingSuffix(missing))
end

actions.import_folder = function(command, catalog)
	log("import_folder: begin")
	if not command.folder_path then
		return failure("Missing folder path")
	end
	local files = photoFilesIn(command.folder_path)
	if #files == 0 then
		return failure("No supported photo files found in folder")
	end
	local imported, failed = 0, 0
	local refused = writeOrFailure(catalog, "Korvane Import Folder", "Could not import folder: ", function()
		for _, path in ipairs(files) do
			local ok, result = LrTasks.pcall(catalog.addPhoto, catalog, path)
			if ok and result then
				imported = imported + 1
			else
				failed = failed + 1
				log("import_folder failed for " .. path .. ": " .. tostring(result))
			end
		end
	end)
	if refused then
		return refused
	end
	if imported == 0 then
		return failure("No photos were imported from folder")
	end
	local reply = success("Imported " .. tostring(imported) .. " photos from folder")
	reply.imported = imported
	reply.failed = failed
	return reply
end

actions.adjust_sliders = function(command, catalog)
	log("adjust_sliders: begin")
	if not command.adjustments then
		return failure("Missing adjustments string")
	end
	switchToDevelop("adjust_sliders")
	local photos, missing = targetPhotos(catalog, command)
	if #photos == 0 then
		return failure("No target photos found")
	end
	local items = parseAdjustments(command.adjustments)
	if #items == 0 then
		return failure("No valid adjustments parsed")
	end
	local anyRelative = false
	for _, item in ipairs(items) do
		anyRelative = anyRelative or item.relative
	end
	local refused = writeOrFailure(catalog, "Korvane Batch Sliders", "Could not adjust sliders: ", function()
		for _, photo in ipairs(photos) do
			local current = anyRelative and developSettingsOf(photo) or {}
			local settings = {}
			for _, item in ipairs(items) do
				if item.relative then
					settings[item.key] = currentSetting(current, item.key) + item.value
				else
					settings[item.key] = item.value
				end
			end
			photo:applyDevelopSettings(settings)
		end
	end)
	if refused then
		return refused
	end
	return success("Adjusted " .. tostring(#items) .. " sliders on " .. countLabel(#photos) .. missingSuffix(missing))
end

-- Sets one metadata field to the same value on every target photo.
local function setOnTargets(command, catalog, writeName, failurePrefix, key, value)
	local photos, missing = targetPhotos(catalog, command)
	if #photos == 0 then
		return failure("No target photos found")
	end
	local refused = writeOrFailure(catalog, writeName, failurePrefix, function()
		for _, photo in ipairs(photos) do
			photo:setRawMetadata(key, value)
		end
	end)
	if refused then
		return refused
	end
	return success("Set " .. key .. " to " .. tostring(value) .. " on " .. countLabel(#photos) .. missingSuffix(missing))
end

local kFlags = { pick = 1, reject = -1, unflag = 0 }

actions.cull = function(command, catalog)
	local flag = kFlags[command.type or ""] or 0
	return setOnTargets(command, catalog, "Korvane Flag", "Could not set flag: ", "pickStatus", flag)
end

actions.rating = function(command, catalog)
	return setOnTargets(command, catalog, "Korvane Rating", "Could not set rating: ", "rating", command.value or 0)
end

local function navigate(catalog, step)
	local photos = catalog:getTargetPhotos() or {}
	local active = catalog:getTargetPhoto()
	if not active or #photos <= 1 then
		return failure("Not enough target photos to navigate")
	end
	local position
	for index, photo in ipairs(photos) do
		if photo.localIdentifier == active.localIdentifier then
			position = index
			break
		end
	end
	if not position then
		return failure("Active photo not found in target list")
	end
	local count = #photos
	local newPosition = (position - 1 + step) % count + 1
	catalog:setSelectedPhotos(photos[newPosition], {})
	return success("Moved to photo " .. tostring(newPosition))
end

actions.next = function(_, catalog)
	return navigate(catalog, 1)
end

actions.prev = function(_, catalog)
	return navigate(catalog, -1)
end

actions.get_status = function(_, catalog)
	log("get_status: begin")
	log("get_status: before read access")
	local reply
	local ok, err = LrTasks.pcall(catalog.withReadAccessDo, catalog, function()
		log("get_status: inside read access")
		local photo = catalog:getTargetPhoto()
		log("get_status: after getTargetPhoto")
		if not photo then
			reply = failure("No active photo")
			return
		end
		local settings = photo:getDevelopSettings() or {}
		log("get_status: after getDevelopSettings")
		local fileName = photo:getFormattedMetadata("fileName") or "Unknown"
		log("get_status: after filename")
		reply = {
			status = "success",
			filename = fileName,
			rating = photo:getRawMetadata("rating") or 0,
			flag = photo:getRawMetadata("pickStatus") or 0,
			exposure = settings.Exposure2012 or 0,
			contrast = settings.Contrast2012 or 0,
			temp = settings.Temperature or 0,
			tint = settings.Tint or 0,
			highlights = settings.Highlights2012 or 0,
			shadows = settings.Shadows2012 or 0,
		}
	end)
	log("get_status: after read access")
	if not ok then
		return failure("Could not read Lightroom status: " .. tostring(err))
	end
	return reply or failure("Could not read Lightroom status")
end

-- One command -----------------------------------------------------------------------------------

-- The connection being served (the listener takes one client at a time): what was refused on it,
-- and the token, read once per connection so that a flood of lines costs no file read each.
local connection = { serial = 0, open = false, commands = 0, tokenRead = false, token = nil, refused = 0, firstRefusal = nil }

local function connectionToken()
	if not connection.tokenRead then
		connection.token = expectedToken()
		connection.tokenRead = true
	end
	return connection.token
end

-- Why a line is refused, or nothing for a line to carry out. Runs in the listener's message
-- handler for every line, before any task exists, so what it costs bounds what a flood costs.
local function refusalOf(message)
	if message == "" then
		return "an empty line"
	end
	if #message > kMaxMessageBytes then
		return "a line over 1 MiB"
	end
	if not isWholeObject(message) then
		return "not one complete JSON object"
	end
	local token = connectionToken()
	if not token or readString(message, "token") ~= token then
		return "no valid token"
	end
	return nil
end

-- Refused lines are counted, and logged once per connection in one short line.
local function countRefusal(refusal)
	connection.refused = connection.refused + 1
	connection.firstRefusal = connection.firstRefusal or refusal
end

local function endConnection()
	if connection.refused > 0 then
		log("Refused " .. connection.refused .. " line(s) on this connection, the first: " .. connection.firstRefusal)
	end
	connection.open = false
	connection.commands = 0
	connection.tokenRead = false
	connection.token = nil
	connection.refused = 0
	connection.firstRefusal = nil
end

-- Milliseconds since 1970 (UTC), the clock of the application's "expires_at".
local function nowMs()
	return (LrDate.currentTime() + kSecondsFrom1970To2001) * 1000
end

-- Why a command is too late to carry out, or nothing. The application stops waiting for the reply
-- at "expires_at" and tells the user the command was not carried out; a command that reaches us
-- after that (queued behind other clients, say) must change nothing, or a retry would apply it
-- twice.
local function lateness(command)
	if not isFinite(command.expires_at) then
		return "it carries no expiry"
	end
	local late = nowMs() - command.expires_at
	if late > 0 then
		return "it expired " .. math.floor(late) .. " ms ago"
	end
	return nil
end

local function handleMessage(message)
	local command = readCommand(message)
	local late = lateness(command)
	if late then
		log("Dropped command " .. tostring(command.action) .. " " .. tostring(command.request_id) .. ": " .. late)
		return
	end
	if not command.action then
		sendReply(command.request_id, failure("Invalid command format: " .. redactToken(message)))
		return
	end
	-- One failing command must never take the listener down; what Lightroom raised is reported.
	local ok, result = LrTasks.pcall(function()
		local catalog = LrApplication.activeCatalog()
		local handler = actions[command.action]
		if not handler then
			return failure("Unsupported action: " .. command.action)
		end
		return handler(command, catalog)
	end)
	if not ok then
		log("command failed: " .. tostring(result))
		result = failure("Command failed: " .. tostring(result))
	end
	sendReply(command.request_id, result)
end

-- Start -----------------------------------------------------------------------------------------

if KorvaneSocketStarted then
	log("Socket server already started")
	return {}
end
-- The script's one global: set while a listener starts or runs, so that a second run (the menu
-- item) starts nothing new, and holding what the menu item reports: `listening` once the socket
-- waits for connections, `error` when it stopped on an error (for example a port already taken).
local listener = { listening = false }
KorvaneSocketStarted = listener

LrTasks.startAsyncTask(function()
	log("Async task started")
	local ok, err = LrTasks.pcall(LrFunctionContext.callWithContext, "KorvaneSocketContext", function(context)
		local running = true
		LrSocket.bind {
			functionContext = context,
			plugin = _PLUGIN,
			port = kPort,
			mode = "receive",
			onConnecting = function()
				listener.listening = true
			end,
			-- Each client gets 0.25 seconds from connecting to send a command, and 2 seconds in all
			-- (see kSilentClientSeconds).
			onConnected = function(socket)
				endConnection()
				connection.serial = connection.serial + 1
				connection.open = true
				local serial = connection.serial
				local function stillConnected()
					return connection.serial == serial and connection.open
				end
				LrTasks.startAsyncTask(function()
					LrTasks.sleep(kSilentClientSeconds)
					if stillConnected() and connection.commands == 0 then
						endConnection()
						log("Dropped a client that sent no command within " .. kSilentClientSeconds .. " seconds")
						socket:reconnect()
						return
					end
					LrTasks.sleep(kClientSeconds - kSilentClientSeconds)
					if stillConnected() then
						endConnection()
						log("Dropped a client still connected after " .. kClientSeconds .. " seconds")
						socket:reconnect()
					end
				end)
			end,
			onMessage = function(_, message)
				local refusal = refusalOf(message)
				if refusal then
					countRefusal(refusal)
					return
				end
				connection.commands = connection.commands + 1
				log("Received message: " .. redactToken(message))
				LrTasks.startAsyncTask(function()
					handleMessage(message)
				end)
			end,
			-- The application closes its connection after every command; listen for the next one.
			onClosed = function(socket)
				endConnection()
				log("Listener closed")
				socket:reconnect()
			end,
			onError = function(socket, err)
				log("Listener error: " .. tostring(err))
				if err == "timeout" then
					socket:reconnect()
				else
					listener.listening = false
					listener.error = tostring(err)
					running = false
				end
			end,
		}
		while running do
			LrTasks.sleep(0.5)
		end
		log("Socket loop exited")
	end)
	if not ok then
		log("Socket task failed: " .. tostring(err))
		listener.listening = false
		listener.error = listener.error or tostring(err)
	end
	-- The listener is gone (the context closed it): let the menu item start a new one instead of
	-- reporting a dead listener as running.
	KorvaneSocketStarted = nil
end)

return {
	sectionsForTopOfDialog = function()
		return {}
	end,
}
