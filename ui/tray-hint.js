// Marks the platform on the document before anything shows, so the style sheet
// can hide the parts meant for the other one.
(function () {
  'use strict';
  var ua = (window.navigator && window.navigator.userAgent) || '';
  document.documentElement.setAttribute('data-os', /mac/i.test(ua) ? 'mac' : 'windows');
})();
