#pragma once
// Test builds only: hooks that let the end-to-end tests drive native paths that
// no page command reaches, switched on by environment variables.
#ifdef MIVO_TEST_BUILD
#include <string>

#include "core/handle.h"
#include "platform/shell.h"

namespace mivo::app::test_hooks {

// MIVO_TEST_EMR_REQUEST=TYPE: after a confirmed load of a page whose path is
// "/emr", sends one EMR bridge request of that type from a worker and prints
// "[mivo-test] emr reply: {json}" or "[mivo-test] emr error: {text}" to standard
// error. The body is MIVO_TEST_EMR_BODY (JSON) when set, else {"probe": true}; a
// body that is not JSON prints "[mivo-test] emr error: bad MIVO_TEST_EMR_BODY: {why}".
void after_page_loaded(core::Handle& app, const std::string& url);

// MIVO_TEST_MENU_CLICK=ID[,ID...]: once set-up has shown the status item, activates
// its rendered menu entries in order on the main thread as clicks would, and prints
// "[mivo-test] menu click: ID" or "[mivo-test] menu click ID failed: {text}".
// With MIVO_TEST_MENU_CLICK_WHEN=LABEL the clicks wait (up to 60 s) until the
// window LABEL exists.
//
// MIVO_TEST_PTT=1: the account counts as having dictation on from the start (the
// push-to-talk key is registered for it), and each key event reaching the key
// state machine prints "[mivo-test] ptt key {code}", each step it took
// "[mivo-test] ptt step {step} {id}".
//
// MIVO_TEST_ACCOUNT=ID: the account counts as signed in as ID from the start.
// MIVO_TEST_EMR_PLACE=1: a Send to EMR run that reaches its place step prints
// "[mivo-test] emr place: {n} sections, source {label}, visit {id}, ask patient {flag}"
// and ends there.
// MIVO_TEST_HUD_ACTION_PIPE=PATH: bar actions, one a line, read from that file
// (a named pipe) and run as the bar's page would send them, each printing
// "[mivo-test] hud action {action}".
void after_setup(core::Handle& app);

// MIVO_TEST_CONTROL=FILE: lines the test appends to FILE, read as they come:
// "hud SCRIPT" evaluates a script in the bar's page (to click its buttons as the
// clinician would), "main SCRIPT" (or "eval-main SCRIPT") one in "main", "click
// SELECTOR" clicks that button of the bar. Each line prints "[mivo-test] control:
// {line}", or "[mivo-test] control failed: {line}: {why}" when it could not be
// handed to the page.
//
// MIVO_TEST_ANSWERS=1: every answered page command prints "[mivo-test] answered
// WINDOW COMMAND: {json}" or "[mivo-test] refused WINDOW COMMAND: {text}", with the
// answer's wire text. Off unless asked: answers can hold notes and account data.
void command_answered(const platform::CommandCall& call, const platform::CommandResult& result);

}  // namespace mivo::app::test_hooks
#endif
