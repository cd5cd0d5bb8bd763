// What both cards share: their pictures, text lines, patient cards, buttons,
// the action sender and the resize report. Every state text goes in as text, never markup.
(function () {
  'use strict';
  var SVG = function (body) {
    return '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + body + '</svg>';
  };
  var ICONS = {
    spinner: '<span class="spinner" aria-hidden="true"></span>',
    tick: SVG('<circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.5 2.5L16 9.5"/>'),
    attention: SVG('<path d="M12 3.5l9 16H3z"/><path d="M12 10v4"/><path d="M12 17.2v.1"/>'),
    person: SVG('<circle cx="12" cy="8" r="3.5"/><path d="M5 20c1-3.6 3.8-5.5 7-5.5s6 1.9 7 5.5"/>'),
    window: SVG('<rect x="3" y="4.5" width="18" height="15" rx="2"/><path d="M3 9h18"/><path d="M6.5 6.8h.1M9 6.8h.1"/>'),
    stop: SVG('<path d="M8.2 3h7.6L21 8.2v7.6L15.8 21H8.2L3 15.8V8.2z"/><path d="M9 12h6"/>'),
    copy: SVG('<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/>'),
    wand: SVG('<path d="M4 20L15 9"/><path d="M17 3v3M15.5 4.5h3M20 8v2M19 9h2M12 3.5v1.5M11.2 4.2h1.6"/>'),
  };

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function icon(name, className) {
    var node = el('span', 'icon' + (className ? ' ' + className : ''));
    node.setAttribute('data-icon', name);
    node.innerHTML = ICONS[name] || '';
    return node;
  }

  function setPicture(node, name) {
    node.setAttribute('data-icon', name || '');
    node.innerHTML = name ? ICONS[name] || '' : '';
  }

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  // A patient card: label, name (or "Not readable"), then DOB and HCN.
  function patientCard(label, patient, bad) {
    var p = patient && typeof patient === 'object' ? patient : {};
    var card = el('div', 'patient' + (bad ? ' bad' : ''));
    card.appendChild(el('div', 'patient-label', label));
    card.appendChild(el('div', 'patient-name', text(p.name) || 'Not readable'));
    var parts = [text(p.dateOfBirth) ? 'DOB ' + p.dateOfBirth : 'DOB not shown'];
    if (text(p.healthCard)) parts.push('HCN ' + p.healthCard);
    card.appendChild(el('div', 'patient-line', parts.join(' · ')));
    return card;
  }

  // Sets a line's text and hides it when there is none.
  function setLine(node, value) {
    node.textContent = text(value);
    node.hidden = !node.textContent;
  }

  // The patient cards of a state: for 'confirm' the chart on screen; for 'stop'
  // the chart on screen marked bad, then this visit's patient when known; for
  // anything else none. The caller decides which of its phases show cards.
  function showPatients(container, kind, screenPatient, expectedPatient) {
    container.replaceChildren();
    if (kind === 'confirm' || kind === 'stop') {
      var stop = kind === 'stop';
      container.appendChild(patientCard('Chart on screen', screenPatient, stop));
      if (stop && expectedPatient) container.appendChild(patientCard('This visit', expectedPatient, false));
    }
    container.hidden = !container.firstChild;
  }

  function makeSender(command) {
    return function send(action, value) {
      var args = { action: action, value: value === undefined || value === null ? null : String(value) };
      window.mivoCardIpc.invoke(command, args).catch(function () {});
    };
  }

  function button(label, onClick, primary) {
    var b = el('button', 'btn' + (primary ? ' primary' : ''), label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // The footer buttons: one per [label, action] pair, the last one primary.
  function showButtons(container, set, send) {
    container.replaceChildren.apply(
      container,
      set.map(function (b, i) {
        return button(b[0], function () {
          send(b[1]);
        }, i === set.length - 1);
      }),
    );
    container.hidden = !set.length;
  }

  // Reports the card's height (rounded up, plus 16) whenever its size changes.
  function watchSize(card, send) {
    if (typeof window.ResizeObserver !== 'function') return;
    var last = null;
    new window.ResizeObserver(function () {
      var height = Math.ceil(card.getBoundingClientRect().height) + 16;
      if (height === last) return;
      last = height;
      send('resize', height);
    }).observe(card);
  }

  function start(event, getter, render) {
    window.mivoCardIpc.listen(event, render).catch(function () {});
    window.mivoCardIpc.invoke(getter).then(render, function () {});
  }

  window.mivoCard = Object.freeze({
    el: el,
    icon: icon,
    setPicture: setPicture,
    text: text,
    setLine: setLine,
    patientCard: patientCard,
    showPatients: showPatients,
    makeSender: makeSender,
    button: button,
    showButtons: showButtons,
    watchSize: watchSize,
    start: start,
  });
})();
