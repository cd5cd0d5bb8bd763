// The review card of Send to EMR: draws each "emr-state" snapshot and sends its
// buttons back as emr_action. It keeps no state of its own.
(function () {
  'use strict';
  var C = window.mivoCard;
  var send = C.makeSender('emr_action');

  var BUTTONS = {
    confirm: [['Cancel', 'cancel'], ['Fill this chart', 'confirm']],
    approve: [['Choose another', 'chooseOther'], ['Use this EMR', 'confirm']],
    choose: [['Cancel', 'close'], ['Choose EMR window', 'chooseWait']],
    choosing: [['Cancel', 'close']],
    refused: [['Change EMR window', 'changeApp'], ['Close', 'close']],
    stop: [['Close', 'close']],
    error: [['Close', 'close']],
    review: [['Done', 'close']],
  };
  var PICTURES = {
    working: 'spinner',
    confirm: 'person',
    choose: 'window',
    choosing: 'window',
    approve: 'window',
    refused: 'stop',
    stop: 'stop',
    error: 'attention',
  };
  var ROW_ICONS = { verified: 'tick', pasted: 'attention' };

  var card = document.getElementById('card');
  var picture = document.getElementById('picture');
  var title = document.getElementById('title');
  var detail = document.getElementById('detail');
  var patients = document.getElementById('patients');
  var rows = document.getElementById('rows');
  var hint = document.getElementById('hint');
  var buttons = document.getElementById('buttons');
  var phase = 'working';

  document.getElementById('close').addEventListener('click', function () {
    send(phase === 'confirm' || phase === 'approve' ? 'cancel' : 'close');
  });

  function rowNode(row) {
    var status = C.text(row.status);
    var item = C.el('li', 'row');
    item.setAttribute('data-status', status);
    item.appendChild(C.icon(ROW_ICONS[status] || 'copy', 'row-icon'));
    var body = C.el('div', 'row-body');
    body.appendChild(C.el('div', 'row-heading', C.text(row.heading)));
    var line = status === 'copy' ? C.text(row.detail) : '→ ' + (C.text(row.field) || 'field') + ' · ' + C.text(row.detail);
    body.appendChild(C.el('div', 'row-detail', line));
    item.appendChild(body);
    if (status !== 'verified') {
      var copy = C.button('Copy', function () {
        send('copy', row.key);
      });
      copy.className = 'btn small';
      item.appendChild(copy);
    }
    return item;
  }

  function render(state) {
    if (!state || typeof state !== 'object') return; // nothing to draw yet
    var s = state;
    phase = C.text(s.phase) || 'working';
    var list = Array.isArray(s.rows) ? s.rows.filter(function (r) { return r && typeof r === 'object'; }) : [];
    var partial = phase === 'review' && list.some(function (r) { return r.status !== 'verified'; });
    card.setAttribute('data-phase', phase);
    card.classList.toggle('partial', partial);

    C.setPicture(picture, phase === 'review' ? (partial ? 'attention' : 'tick') : PICTURES[phase] || '');
    title.textContent = C.text(s.title);
    C.setLine(detail, s.detail);

    // A confirm shows the chart on screen even when it could not be read.
    var kind = phase === 'confirm' || (phase === 'stop' && s.screenPatient) ? phase : '';
    C.showPatients(patients, kind, s.screenPatient, s.expectedPatient);

    rows.replaceChildren.apply(rows, list.map(rowNode));
    rows.hidden = !list.length;

    C.setLine(hint, s.undoHint);

    var set = BUTTONS[phase] || [];
    C.showButtons(buttons, set, send);
  }

  window.__mivoEmrCard = Object.freeze({ render: render });
  C.watchSize(card, send);
  C.start('emr-state', 'get_emr_state', render);
})();
