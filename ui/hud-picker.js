// The template picker's pure parts: ranking templates by a typed filter and
// moving the highlight with the keys. Published as window.mivoPicker.
(function () {
  'use strict';

  const NOT_WORD = /[^\p{L}\p{N}]+/u;

  function words(text) {
    return String(text || '')
      .toLowerCase()
      .split(NOT_WORD)
      .filter((w) => w !== '');
  }

  // Every query word the start of a name word scores 2, every query word inside
  // the name scores 1, anything else is left out; a first name word that starts
  // with the first query word adds 1. Ties keep the given order.
  function filter(templates, query) {
    const list = Array.isArray(templates) ? templates : [];
    const asked = words(query);
    if (asked.length === 0) return list.slice();
    const ranked = [];
    list.forEach((template, index) => {
      const name = String((template && template.name) || '').toLowerCase();
      const nameWords = words(name);
      let score = 0;
      if (asked.every((w) => nameWords.some((n) => n.startsWith(w)))) score = 2;
      else if (asked.every((w) => name.includes(w))) score = 1;
      else return;
      if (nameWords.length && nameWords[0].startsWith(asked[0])) score += 1;
      ranked.push({ template, index, score });
    });
    ranked.sort((a, b) => b.score - a.score || a.index - b.index);
    return ranked.map((r) => r.template);
  }

  // The highlighted row after a key; -1 when there are no rows.
  function step(active, count, key) {
    if (!(count > 0)) return -1;
    const at = Number.isInteger(active) && active >= 0 && active < count ? active : -1;
    switch (key) {
      case 'Home':
        return 0;
      case 'End':
        return count - 1;
      case 'ArrowUp':
        return at < 0 ? count - 1 : (at - 1 + count) % count;
      case 'ArrowDown':
        return at < 0 ? 0 : (at + 1) % count;
      default:
        return at;
    }
  }

  window.mivoPicker = Object.freeze({ filter, step });
})();
