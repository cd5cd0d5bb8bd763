// The EMR Assist card: draws each "assist-state" snapshot and sends its buttons
// back as assist_action. It keeps no state of its own.
(function () {
  'use strict';
  var C = window.mivoCard;
  var send = C.makeSender('assist_action');

  var PICTURES = {
    pick: 'wand',
    working: 'spinner',
    done: 'tick',
    stopped: 'stop',
    error: 'attention',
    stop: 'attention',
    confirm: 'person',
  };
  var HINT = 'Hold Esc, press Stop here or in the tray to stop at once. Save, Send and Sign are never clicked.';

  var card = document.getElementById('card');
  var picture = document.getElementById('picture');
  var title = document.getElementById('title');
  var mode = document.getElementById('mode');
  var detail = document.getElementById('detail');
  var progress = document.getElementById('progress');
  var progressText = document.getElementById('progress-text');
  var progressFill = document.getElementById('progress-fill');
  var flows = document.getElementById('flows');
  var patients = document.getElementById('patients');
  var hint = document.getElementById('hint');
  var buttons = document.getElementById('buttons');
  var phase = 'pick';

  document.getElementById('close').addEventListener('click', function () {
    send(phase === 'working' ? 'stop' : phase === 'confirm' ? 'cancel' : 'close');
  });

  function count(value) {
    return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
  }

  function renderProgress(s) {
    var step = count(s.step);
    var total = count(s.total);
    if (total) {
      var shown = Math.min(step, total);
      progressText.textContent = 'Step ' + shown + ' of ' + total;
      progressFill.style.width = Math.round((shown / total) * 100) + '%';
      progress.classList.remove('learning');
    } else {
      progressText.textContent = 'Step ' + step + ' · learning';
      progressFill.style.width = '';
      progress.classList.add('learning');
    }
  }

  function flowButton(flow, action) {
    var b = C.el('button', 'flow');
    b.type = 'button';
    b.appendChild(C.el('span', 'flow-name', C.text(flow.name)));
    var fields = Array.isArray(flow.fields) ? flow.fields.filter(function (f) { return typeof f === 'string'; }) : [];
    if (fields.length) b.appendChild(C.el('span', 'flow-fields', fields.join(', ')));
    b.addEventListener('click', function () {
      send(action, flow.id);
    });
    return b;
  }

  function render(state) {
    if (!state || typeof state !== 'object') return; // nothing to draw yet
    var s = state;
    phase = C.text(s.phase);
    if (!phase || phase === 'closed') phase = 'pick';
    card.setAttribute('data-phase', phase);
    C.setPicture(picture, PICTURES[phase] || '');

    title.textContent = C.text(s.title) || 'EMR Assist';
    C.setLine(mode, s.mode);
    C.setLine(detail, s.detail);

    progress.hidden = phase !== 'working';
    if (phase === 'working') renderProgress(s);
    C.setLine(hint, phase === 'working' ? HINT : '');

    flows.replaceChildren();
    if (phase === 'pick') {
      var action = C.text(s.mode) || 'run';
      (Array.isArray(s.flows) ? s.flows : []).forEach(function (flow) {
        if (flow && typeof flow === 'object') flows.appendChild(flowButton(flow, action));
      });
    }
    flows.hidden = !flows.firstChild;

    // A stop shows the chart on screen even when it could not be read.
    var kind = phase === 'stop' || (phase === 'confirm' && s.screenPatient) ? phase : '';
    C.showPatients(patients, kind, s.screenPatient, s.expectedPatient);

    var set =
      phase === 'working' ? [['Stop', 'stop']]
      : phase === 'confirm' ? [['Not this patient', 'cancel'], ['Fill this chart', 'confirm']]
      : phase === 'pick' ? []
      : [['Close', 'close']];
    C.showButtons(buttons, set, send);
  }

  window.__mivoAssistCard = Object.freeze({ render: render });
  C.watchSize(card, send);
  C.start('assist-state', 'get_assist_state', render);
})();
