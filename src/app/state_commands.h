#pragma once
// The page commands through which the application's own pages read its state and
// change the settings: get_state, save_settings, set_environment, get_ptt_state
// and open_mivo. The state and dictation objects keep their keys in a fixed order.
#include <expected>
#include <filesystem>
#include <string>

#include "core/handle.h"
#include "dictation/ptt_state.h"
#include "platform/json.h"
#include "settings/settings.h"

namespace mivo::app {

// {settings, version, platform, accessibility, hasNote, openLabel, pasteLabel, configPath,
//  commandLine}: the labels in the desktop's key names; commandLine starts this
// program on a new visit, for an EMR's toolbar.
platform::OrderedJson get_state(core::Handle& app);
// "\"{program}\" --new-visit", the program's ", \, $ and ` escaped for a shell.
std::string launch_command_line(const std::filesystem::path& program);

// The received value with the nine fields only the application maintains
// (dictation language, kind, both template ids, bar positions, dictation
// onboarded, bar, visit template, EMR approvals) taken from the stored one.
settings::Settings keep_maintained_fields(settings::Settings received, const settings::Settings& stored);
// Merges, applies, answers the state object or apply_settings' text.
std::expected<platform::OrderedJson, std::string> save_settings(core::Handle& app, settings::Settings received);

// A change goes through apply_settings; the current environment reloads "main".
std::expected<void, std::string> set_environment(core::Handle& app, settings::Environment environment);

// {known, signedIn, enabled, templates: [{id, name, kind}], language, id}
platform::OrderedJson session_json(const dictation::PttSession& session);
// {account, hud, keyLabel, hotkey, boxKeyLabel, mode, currentTemplate,
//  accessibility, inputMonitoring, keyWatch, keyIsModifier, keyNeeds, mic,
//  platform, language}
platform::OrderedJson get_ptt_state(core::Handle& app);

// Shows the web app (on a new visit with new_visit).
void open_mivo(core::Handle& app, bool new_visit);

}  // namespace mivo::app
