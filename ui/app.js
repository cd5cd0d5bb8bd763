// The settings window page: shows the state from get_state / get_ptt_state,
// changes settings only through save_settings, records hotkeys, and shows one
// toast at a time. Everything lives inside this function so that no name clashes
// with the shell's page globals.
(function () {
  'use strict';

  // ---- the one link to the native side: the shell's page-command channel.
  var native = {
    invoke: function (command, args) {
      var ipc = window.__MIVO__;
      if (!ipc || typeof ipc.invoke !== 'function') return Promise.reject(new Error('no native channel'));
      try {
        return Promise.resolve(ipc.invoke(command, args || {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };

  var DEFAULT_HOTKEYS = { open: 'Control+Alt+R', paste: 'Control+Alt+V', hud: 'Control+Alt+H' };
  var TTL_CHOICES = ['10', '30', '60', '120'];
  var TOAST_MS = 2600;
  var REFRESH_MS = 3000;
  var MODIFIER_CODES = /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$/;

  var $ = function (id) {
    return document.getElementById(id);
  };
  var state = null; // the last state object
  var dictation = null; // the last answer of get_ptt_state, or null
  var recording = null; // the hotkey box being recorded

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function isMac() {
    return !!state && state.platform === 'macos';
  }

  // An accelerator as the page shows it.
  function label(accelerator) {
    if (!accelerator) return '';
    var mac = isMac();
    var parts = String(accelerator).split('+').map(function (part) {
      var p = part.toLowerCase();
      if (p === 'control') return mac ? '⌃' : 'Ctrl';
      if (p === 'alt') return mac ? '⌥' : 'Alt';
      if (p === 'shift') return mac ? '⇧' : 'Shift';
      if (p === 'super') return mac ? '⌘' : state && state.platform === 'linux' ? 'Super' : 'Win';
      return part.replace(/^(Key|Digit)/, '').toUpperCase();
    });
    return parts.join(mac ? '' : '+');
  }

  // ---- toast: a check mark for what worked, a warning mark for a refusal
  var toastTimer = null;
  function toast(text, isError) {
    $('toast-text').textContent = text;
    $('toast-mark').textContent = isError ? '!' : '✓';
    $('toast').classList.toggle('error', !!isError);
    $('toast').hidden = false;
    if (toastTimer) clearTimeout(toastTimer);
    toastTimer = setTimeout(function () {
      $('toast').hidden = true;
      toastTimer = null;
    }, TOAST_MS);
  }

  // ---- rendering
  function render() {
    if (!state) return;
    var s = state.settings || {};
    var hotkeys = s.hotkeys || {};
    var emr = s.emr || {};
    var dict = s.dictation || {};

    $('permission').hidden = !(state.platform === 'macos' && state.accessibility === false);
    $('install-mac').hidden = state.platform !== 'macos';
    $('open-label').textContent = state.openLabel || '';
    $('paste-label').textContent = state.pasteLabel || '';

    $('section-mode').checked = !!s.sectionMode;
    $('strip-headings').checked = !!s.stripSectionHeadings;
    $('strip-headings').disabled = !s.sectionMode;
    renderTtl(s.noteTtlMinutes);

    $('emr-label').textContent = label(emr.hotkey);
    $('emr-enabled').checked = !!emr.enabled;
    $('emr-emr').value = emr.emr || 'other';
    $('emr-emr').disabled = !emr.enabled;

    var enabled = !!(dictation && dictation.account && dictation.account.enabled);
    $('radiology').hidden = !enabled;
    $('hk-hud-row').hidden = !enabled;
    $('ptt-label').textContent = (dictation && dictation.keyLabel) || '';
    $('hud-label').textContent = label(dict.hudHotkey);

    renderHotkey($('hk-open'), hotkeys.open);
    renderHotkey($('hk-paste'), hotkeys.paste);
    renderHotkey($('hk-hud'), dict.hudHotkey);

    var radios = document.querySelectorAll('input[name="environment"]');
    for (var i = 0; i < radios.length; i++) radios[i].checked = radios[i].value === s.environment;

    $('command-line').textContent = state.commandLine || '';
    $('footer').textContent = 'Version ' + (state.version || '') + ' · Settings file: ' + (state.configPath || '');
  }

  function renderTtl(minutes) {
    var select = $('note-ttl');
    var value = String(minutes);
    var extras = select.querySelectorAll('option[data-extra]');
    for (var i = 0; i < extras.length; i++) extras[i].remove();
    if (minutes != null && TTL_CHOICES.indexOf(value) < 0) {
      var option = document.createElement('option');
      option.value = value;
      option.textContent = value + ' minutes';
      option.setAttribute('data-extra', '');
      select.appendChild(option);
    }
    select.value = value;
  }

  function renderHotkey(box, accelerator) {
    if (box === recording) return;
    box.value = label(accelerator);
  }

  // ---- reading and saving
  function refresh() {
    return native
      .invoke('get_state')
      .then(function (answer) {
        state = answer;
        render();
        return native.invoke('get_ptt_state').then(
          function (answer) {
            dictation = answer;
            render();
          },
          function () {},
        );
      })
      .catch(function () {});
  }

  function copy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  // Saves the page's settings with change applied on a copy; the answer replaces
  // the state. A refusal shows its text and the earlier state again.
  function save(change, notice) {
    if (!state) return Promise.resolve();
    var before = state;
    var settings = copy(state.settings);
    change(settings);
    return native.invoke('save_settings', { settings: settings }).then(
      function (answer) {
        state = answer;
        render();
        if (notice) toast(typeof notice === 'function' ? notice(settings) : notice);
      },
      function (error) {
        state = before;
        render();
        toast(errorText(error), true);
      },
    );
  }

  // ---- the hotkey recorder
  function acceleratorOf(event) {
    if (MODIFIER_CODES.test(event.code || '') || /^(Control|Alt|Shift|Meta|OS)$/.test(event.key || '')) return { ignore: true };
    var code = event.code || '';
    var key;
    var fkey = false;
    if (/^Key[A-Z]$/.test(code)) key = code.slice(3);
    else if (/^Digit[0-9]$/.test(code)) key = code.slice(5);
    else if (/^F[0-9]{1,2}$/.test(code)) {
      key = code;
      fkey = true;
    } else return { error: 'Use a letter, digit or F-key' };
    var mods = [];
    if (event.ctrlKey) mods.push('Control');
    if (event.altKey) mods.push('Alt');
    if (event.shiftKey) mods.push('Shift');
    if (event.metaKey) mods.push('Super');
    if (!fkey && mods.length < 2) return { error: 'Use at least two modifier keys, e.g. Ctrl+Alt' };
    return { accelerator: mods.concat([key]).join('+') };
  }

  function setHotkey(which, accelerator) {
    return function (settings) {
      if (which === 'hud') {
        settings.dictation = Object.assign({}, settings.dictation, { hudHotkey: accelerator });
      } else {
        var hotkeys = Object.assign({}, settings.hotkeys);
        hotkeys[which] = accelerator;
        settings.hotkeys = hotkeys;
      }
    };
  }

  function wireHotkey(box) {
    box.addEventListener('focus', function () {
      recording = box;
      box.value = 'Press keys…';
      box.classList.add('recording');
    });
    box.addEventListener('blur', function () {
      if (recording === box) recording = null;
      box.classList.remove('recording');
      render();
    });
    box.addEventListener('keydown', function (event) {
      event.preventDefault();
      if (event.key === 'Escape' || event.code === 'Escape') {
        box.blur();
        return;
      }
      var result = acceleratorOf(event);
      if (result.ignore) return;
      if (result.error) {
        toast(result.error, true);
        return;
      }
      var accelerator = result.accelerator;
      box.blur();
      save(setHotkey(box.getAttribute('data-key'), accelerator), 'Hotkey set to ' + label(accelerator));
    });
  }

  // ---- controls
  function wire() {
    $('allow-access').addEventListener('click', function () {
      native
        .invoke('request_accessibility')
        .catch(function () {})
        .then(function () {
          return native.invoke('open_accessibility_settings');
        })
        .catch(function () {});
    });
    $('access-on').addEventListener('click', function () {
      refresh().then(function () {
        var on = !!(state && state.accessibility);
        toast(on ? 'Access is on. You are ready.' : 'Not on yet. Turn on MIVO Desktop in the list.', !on);
      });
    });
    $('open-mivo').addEventListener('click', function () {
      native.invoke('open_mivo', { newVisit: false }).catch(function () {});
    });
    $('new-visit').addEventListener('click', function () {
      native.invoke('open_mivo', { newVisit: true }).catch(function () {});
    });
    $('section-mode').addEventListener('change', function (e) {
      var on = e.target.checked;
      save(function (s) {
        s.sectionMode = on;
      }, on ? 'Section mode on' : 'Section mode off');
    });
    $('strip-headings').addEventListener('change', function (e) {
      var on = e.target.checked;
      save(function (s) {
        s.stripSectionHeadings = on;
      }, null);
    });
    $('note-ttl').addEventListener('change', function (e) {
      var minutes = Number(e.target.value);
      save(function (s) {
        s.noteTtlMinutes = minutes;
      }, 'Saved');
    });
    $('emr-enabled').addEventListener('change', function (e) {
      var on = e.target.checked;
      save(function (s) {
        s.emr = Object.assign({}, s.emr, { enabled: on });
      }, on ? 'Send to EMR on' : 'Send to EMR off');
    });
    $('emr-emr').addEventListener('change', function (e) {
      var emr = e.target.value;
      save(function (s) {
        s.emr = Object.assign({}, s.emr, { emr: emr });
      }, 'Saved');
    });
    $('dictation-guide').addEventListener('click', function () {
      native.invoke('hud_action', { action: 'guide', value: null }).catch(function () {});
    });
    $('restore-hotkeys').addEventListener('click', function () {
      save(function (s) {
        s.hotkeys = { open: DEFAULT_HOTKEYS.open, paste: DEFAULT_HOTKEYS.paste };
        s.dictation = Object.assign({}, s.dictation, { hudHotkey: DEFAULT_HOTKEYS.hud });
      }, 'Default hotkeys restored');
    });
    var radios = document.querySelectorAll('input[name="environment"]');
    for (var i = 0; i < radios.length; i++) {
      radios[i].addEventListener('change', function (e) {
        var env = e.target.value;
        save(function (s) {
          s.environment = env;
        }, 'Switched to ' + env);
      });
    }
    var boxes = document.querySelectorAll('input.hotkey');
    for (var j = 0; j < boxes.length; j++) wireHotkey(boxes[j]);

    window.addEventListener('focus', function () {
      refresh();
    });
    setInterval(function () {
      if (document.visibilityState === 'hidden') return;
      if (recording || (document.activeElement && document.activeElement.classList.contains('hotkey'))) return;
      refresh();
    }, REFRESH_MS);
  }

  // The build's own service hosts, handed to the page by the native side.
  function renderHosts() {
    var hosts = window.__mivoHosts || {};
    $('host-production').textContent = hosts.webApp || '';
    $('host-staging').textContent = hosts.stagingWebApp || '';
  }

  renderHosts();
  wire();
  refresh();
})();
