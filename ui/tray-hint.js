// Marks the platform on the document before anything shows, so the style sheets
// pick the running system's variants: its parts of a page, and its font.
(function () {
  'use strict';
  var ua = (window.navigator && window.navigator.userAgent) || '';
  var os = /mac/i.test(ua) ? 'mac' : /linux|x11/i.test(ua) && !/android/i.test(ua) ? 'linux' : 'windows';
  document.documentElement.setAttribute('data-os', os);
})();
