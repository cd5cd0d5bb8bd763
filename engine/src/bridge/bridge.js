// The bridge script: installed by the native side at the start of every document
// in the main window's top frame. In a page of the service it hands copied notes
// to the native side (receive_note), offers the frozen window.mivoDesktop API,
// defines the first-run tray-hint card and reports each loaded page
// (page_loaded). It is one function expression; the native side calls it with
// the service domain, so the script never carries a host name of its own.
(function (serviceDomain) {
  'use strict';

  var MAX = 200000;
  var HTML_MAX = MAX * 10;
  var win = window;
  var doc = win.document;

  // The shell's page-command channel, read at each use: it may be defined after
  // this script, and it cannot be replaced once it is.
  function channel() {
    var ipc = win.__MIVO__;
    return ipc && typeof ipc.invoke === 'function' ? ipc : null;
  }

  function invoke(ch, command, args) {
    try {
      return Promise.resolve(ch.invoke(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function isBlank(s) {
    return s.trim() === '';
  }

  function nonBlankOrNull(v) {
    return typeof v === 'string' && !isBlank(v) ? v : null;
  }

  function serviceHost(host) {
    if (typeof host !== 'string' || typeof serviceDomain !== 'string' || !serviceDomain) return false;
    if (host === serviceDomain) return true;
    var tail = '.' + serviceDomain;
    return host.length > tail.length && host.slice(-tail.length) === tail;
  }

  // Sets the element's inline style properties in the order given.
  function setStyle(el, styles) {
    var s = el.style;
    Object.keys(styles).forEach(function (name) {
      s[name] = styles[name];
    });
    return el;
  }

  // ---------------------------------------------------------------- notice

  var toastTimer = null;

  function toast(text) {
    try {
      var el = doc.getElementById('mivo-desktop-toast');
      if (!el) {
        el = doc.createElement('div');
        el.id = 'mivo-desktop-toast';
        el.setAttribute('role', 'status');
        el.setAttribute('aria-live', 'polite');
        setStyle(el, {
          position: 'fixed',
          left: '50%',
          bottom: '24px',
          transform: 'translateX(-50%)',
          zIndex: '2147483647',
          maxWidth: 'min(92vw, 440px)',
          boxSizing: 'border-box',
          padding: '10px 16px',
          borderRadius: '12px',
          background: 'rgba(17,24,39,.94)',
          color: '#fff',
          font: '500 13px/1.4 -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
          boxShadow: '0 8px 24px rgba(0,0,0,.18)',
          pointerEvents: 'none',
          opacity: '0',
          transition: 'opacity .2s',
        });
        doc.documentElement.appendChild(el);
      }
      el.textContent = text;
      el.style.opacity = '1';
      if (toastTimer) clearTimeout(toastTimer);
      toastTimer = setTimeout(function () {
        toastTimer = null;
        el.style.opacity = '0';
      }, 2600);
    } catch (e) {
      /* the notice is a courtesy */
    }
  }

  // ---------------------------------------------------------------- notes

  function send(text, viaClipboard, html) {
    var ch = channel();
    if (!ch || typeof text !== 'string' || isBlank(text) || text.length > MAX) return Promise.resolve(false);
    var args = { text: text, viaClipboard: viaClipboard === true };
    if (typeof html === 'string' && !isBlank(html) && html.length <= HTML_MAX) args.html = html;
    return invoke(ch, 'receive_note', args).then(
      function (answer) {
        var hotkey = answer && typeof answer.hotkey === 'string' && answer.hotkey ? answer.hotkey : 'the paste hotkey';
        toast(
          answer && answer.sectionMode === true
            ? 'Ready for your EMR: click the first field, press ' + hotkey + ' for each section'
            : 'Ready for your EMR: click the field, press ' + hotkey,
        );
        return true;
      },
      function () {
        return false;
      },
    );
  }

  // The first item that offers the type, as text; null when none can be read.
  function readType(items, type, i) {
    for (; i < items.length; i++) {
      var item = items[i];
      var types = item && item.types;
      if (!types || Array.prototype.indexOf.call(types, type) < 0) continue;
      var next = i + 1;
      return Promise.resolve()
        .then(function () {
          return item.getType(type);
        })
        .then(function (v) {
          if (typeof v === 'string') return v;
          if (v && typeof v.text === 'function') return v.text();
          throw new Error('unreadable');
        })
        .then(
          function (v) {
            return typeof v === 'string' ? v : readType(items, type, next);
          },
          function () {
            return readType(items, type, next);
          },
        );
    }
    return Promise.resolve(null);
  }

  function sendItems(items) {
    var list;
    try {
      list = Array.prototype.slice.call(items || []);
    } catch (e) {
      return;
    }
    Promise.all([readType(list, 'text/plain', 0), readType(list, 'text/html', 0)])
      .then(function (found) {
        if (typeof found[0] === 'string') return send(found[0], true, found[1] === null ? undefined : found[1]);
        return false;
      })
      .catch(function () {});
  }

  function selectedText() {
    var el = doc.activeElement;
    if (el) {
      var tag = String(el.tagName || '').toUpperCase();
      var type = tag === 'INPUT' ? String(el.getAttribute('type') || '').toLowerCase() : '';
      var field = tag === 'TEXTAREA' || (tag === 'INPUT' && (type === 'text' || type === 'search' || type === ''));
      if (field && typeof el.selectionStart === 'number') {
        return String(el.value).slice(el.selectionStart, el.selectionEnd);
      }
    }
    var sel = doc.getSelection ? doc.getSelection() : null;
    return sel ? String(sel) : '';
  }

  function installCopyCapture() {
    var clip = win.navigator && win.navigator.clipboard;
    // The page's own write runs first; what it wrote is handed over once it is done.
    function afterWrite(name, handOver) {
      if (!clip || typeof clip[name] !== 'function') return;
      var own = clip[name];
      clip[name] = function (data) {
        var args = arguments;
        return new Promise(function (resolve) {
          resolve(own.apply(clip, args));
        }).then(function (result) {
          handOver(data);
          return result;
        });
      };
    }
    afterWrite('write', sendItems);
    afterWrite('writeText', function (text) {
      send(String(text), true).catch(function () {});
    });
    doc.addEventListener(
      'copy',
      function () {
        var text;
        try {
          text = selectedText();
        } catch (e) {
          return;
        }
        setTimeout(function () {
          send(text, true).catch(function () {});
        }, 0);
      },
      true,
    );
  }

  // ---------------------------------------------------------------- window.mivoDesktop

  function boolCall(command, args) {
    var ch = channel();
    if (!ch) return Promise.resolve(false);
    return invoke(ch, command, args).then(
      function () {
        return true;
      },
      function () {
        return false;
      },
    );
  }

  function assistContext(context) {
    if (context === undefined || context === null) return null;
    var patient = null;
    var p = context.patient;
    if (p && nonBlankOrNull(p.name) !== null) {
      patient = { name: p.name, dateOfBirth: nonBlankOrNull(p.dateOfBirth), healthCard: nonBlankOrNull(p.healthCard) };
    }
    return { visitId: nonBlankOrNull(context.visitId), patient: patient };
  }

  var api = Object.freeze({
    isDesktop: true,
    openSignIn: function (url) {
      if (!channel() || typeof url !== 'string') return Promise.resolve(false);
      return boolCall('open_sign_in', { url: url });
    },
    sendNote: function (text, html) {
      // No text is no note; anything else is sent in its text form.
      if (text === undefined || text === null) return Promise.resolve(false);
      return send(String(text), false, typeof html === 'string' ? html : undefined);
    },
    setAssistValues: function (flow, values, context) {
      if (!channel() || typeof flow !== 'string' || values === undefined || values === null) {
        return Promise.resolve(false);
      }
      var kept = {};
      Object.keys(values).forEach(function (k) {
        var v = values[k];
        if (typeof v === 'string' && !isBlank(v)) kept[k] = v;
      });
      return boolCall('receive_assist_values', { flow: flow, values: kept, context: assistContext(context) });
    },
    takeDictationGuard: function (visitId) {
      var held = win.__mivoPttHeldGuard;
      if (!held || String(held.visitId) !== String(visitId)) return null;
      var guard = held.guard;
      try {
        delete win.__mivoPttHeldGuard;
      } catch (e) {
        /* fall through */
      }
      if (win.__mivoPttHeldGuard) win.__mivoPttHeldGuard = null;
      return guard;
    },
  });

  // ---------------------------------------------------------------- tray hint

  function trayHint(icon, os) {
    try {
      if (doc.getElementById('mivo-desktop-tray-hint')) return;
      var menuBar = os === 'mac';
      var prop = function (name, fallback) {
        return 'var(' + name + ', ' + fallback + ')';
      };
      var card = doc.createElement('div');
      card.id = 'mivo-desktop-tray-hint';
      card.setAttribute('role', 'dialog');
      card.setAttribute('aria-labelledby', 'mivo-desktop-tray-hint-title');
      // At the corner where the tray or menu bar is.
      var place = { position: 'fixed', right: '16px' };
      place[menuBar ? 'top' : 'bottom'] = '16px';
      setStyle(card, place);
      setStyle(card, {
        zIndex: '2147483646',
        width: 'min(340px, calc(100vw - 32px))',
        boxSizing: 'border-box',
        padding: '16px',
        borderRadius: '20px',
        background: prop('--v3-panel', '#fff'),
        color: prop('--v3-text', '#111115'),
        border: '1px solid ' + prop('--v3-border', 'rgba(15,15,22,.075)'),
        boxShadow: '0 18px 48px rgba(15,15,22,.18)',
        font: '14px/1.45 -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
      });

      var strip = setStyle(doc.createElement('div'), {
        height: '36px',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'flex-end',
        gap: '12px',
        padding: '0 12px',
        borderRadius: '12px',
        background: prop('--v3-surface-2', '#f5f5f6'),
        color: prop('--v3-text-2', '#5e5e69'),
        fontSize: '13px',
      });
      var glyph = function (text) {
        var g = doc.createElement('span');
        g.textContent = text;
        strip.appendChild(g);
      };
      var img = doc.createElement('img');
      img.alt = '';
      img.src = String(icon);
      img.width = 18;
      img.height = 18;
      setStyle(img, {
        width: '18px',
        height: '18px',
        padding: '4px',
        borderRadius: '8px',
        outline: '2px solid ' + prop('--v3-brand', '#0099ff'),
      });
      if (menuBar && win.matchMedia && win.matchMedia('(prefers-color-scheme: dark)').matches) img.style.filter = 'invert(1)';
      if (menuBar) {
        glyph('\u25d0');
        glyph('\u1be4');
        strip.appendChild(img);
        glyph('9:41');
      } else {
        glyph('^');
        strip.appendChild(img);
        glyph('ENG');
        glyph('9:41');
      }
      card.appendChild(strip);

      var title = doc.createElement('div');
      title.id = 'mivo-desktop-tray-hint-title';
      title.textContent = menuBar ? 'MIVO lives in your menu bar' : 'MIVO lives in your system tray';
      setStyle(title, { fontWeight: '600', fontSize: '16px', margin: '14px 0 6px' });
      card.appendChild(title);

      var text = doc.createElement('p');
      text.textContent = menuBar
        ? 'Look for this icon at the top right of your screen. Closing this window keeps MIVO running, so your hotkeys keep working. Click the icon to come back.'
        : "Look for this icon next to the clock at the bottom right. If it's hidden, click ^ first. Closing this window keeps MIVO running, so your hotkeys keep working.";
      setStyle(text, { margin: '0 0 14px', color: prop('--v3-text-2', '#5e5e69') });
      card.appendChild(text);

      var button = doc.createElement('button');
      button.type = 'button';
      button.textContent = 'Got it';
      setStyle(button, {
        border: '0',
        borderRadius: '12px',
        padding: '8px 16px',
        font: 'inherit',
        fontWeight: '600',
        cursor: 'pointer',
        background: prop('--v3-ink', '#111115'),
        color: prop('--v3-on-ink', '#fff'),
      });
      card.appendChild(button);

      var onKey = function (e) {
        if (e.key === 'Escape') close();
      };
      var close = function () {
        try {
          doc.removeEventListener('keydown', onKey, true);
          if (card.parentNode) card.parentNode.removeChild(card);
        } catch (e) {
          /* already gone */
        }
      };
      button.addEventListener('click', close);
      doc.addEventListener('keydown', onKey, true);
      (doc.body || doc.documentElement).appendChild(card);
    } catch (e) {
      /* the card is a courtesy */
    }
  }

  // ---------------------------------------------------------------- load report

  function navigationStatus() {
    try {
      var entry = win.performance.getEntriesByType('navigation')[0];
      return entry && typeof entry.responseStatus === 'number' ? entry.responseStatus : 0;
    } catch (e) {
      return 0;
    }
  }

  function reportLoaded() {
    var ch = channel();
    if (!ch) return;
    var status = navigationStatus();
    var known = status
      ? Promise.resolve(status)
      : new Promise(function (resolve) {
          resolve(win.fetch(win.location.href, { method: 'HEAD', cache: 'no-store', credentials: 'same-origin' }));
        }).then(
          function (response) {
            return response.status;
          },
          function () {
            return 0;
          },
        );
    known
      .then(function (s) {
        return invoke(ch, 'page_loaded', { status: s || null });
      })
      .catch(function () {});
  }

  // ---------------------------------------------------------------- install

  try {
    if (win.__mivoDesktopBridge) return;
    if (win.top !== win) return;
    if (!serviceHost(win.location.hostname)) return;
  } catch (e) {
    return; // a frame of another origin cannot even read its top
  }
  win.__mivoDesktopBridge = true;
  win.__mivoDesktopTrayHint = trayHint;
  try {
    installCopyCapture();
    Object.defineProperty(win, 'mivoDesktop', { value: api, configurable: false, writable: false, enumerable: true });
  } catch (e) {
    /* the page keeps working without them */
  }
  if (doc.readyState !== 'loading') reportLoaded();
  else doc.addEventListener('DOMContentLoaded', reportLoaded, { once: true });
})
