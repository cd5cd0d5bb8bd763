// The status page of the main window: checks that the web app answers, then
// replaces itself with it; when it does not, shows why and tries again every 15 s.
// Query: env ("staging" or production), target (the web app URL to open), reason
// ("load", "server-{status}", or none for a first check).
(function () {
  'use strict';

  var RETRY_SECONDS = 15;
  var CHECK_LIMIT_MS = 8000;

  // The service's hosts, handed in by the native side with the page.
  var hosts = window.__mivoHosts || {};
  var params = new URLSearchParams(window.location.search);
  var staging = params.get('env') === 'staging';
  var reason = params.get('reason');
  var name = staging ? 'MIVO Staging' : 'MIVO';
  var webAppHost = staging ? hosts.stagingWebApp : hosts.webApp;

  function serviceHost(host) {
    var domain = hosts.serviceDomain;
    if (typeof domain !== 'string' || !domain) return false;
    if (host === domain) return true;
    var tail = '.' + domain;
    return host.length > tail.length && host.slice(-tail.length) === tail;
  }

  function trustedTarget(text) {
    if (typeof text !== 'string') return null;
    try {
      var u = new URL(text);
      return u.protocol === 'https:' && serviceHost(u.hostname) ? u : null;
    } catch (e) {
      return null;
    }
  }

  var target = trustedTarget(params.get('target')) || trustedTarget('https://' + webAppHost + '/');
  var targetHost = target ? target.host : '';

  function channel() {
    var ipc = window.__MIVO__;
    return ipc && typeof ipc.invoke === 'function' ? ipc : null;
  }
  function invoke(command, args) {
    var ipc = channel();
    if (!ipc) return Promise.resolve(null);
    try {
      return Promise.resolve(ipc.invoke(command, args)).catch(function () {
        return null;
      });
    } catch (e) {
      return Promise.resolve(null);
    }
  }
  function log(message) {
    invoke('ui_log', { message: 'status: ' + message });
  }

  var $ = function (id) {
    return document.getElementById(id);
  };
  var countdownTimer = null;
  var checking = false;
  // The outage as logged: its failure text and how many checks failed with it. A
  // failure is logged when it first happens; repeats only as a count at the end.
  var outage = null;

  function failureText(error) {
    if (error === undefined) return '';
    if (!error || typeof error !== 'object') return String(error);
    var kind = error.name || 'Error';
    if (kind === 'AbortError') return kind + ': no answer within ' + CHECK_LIMIT_MS / 1000 + ' s';
    var message = typeof error.message === 'string' ? error.message.trim() : '';
    return message && message !== kind ? kind + ': ' + message : kind;
  }

  function endOutage() {
    if (outage && outage.count > 1) log('check failed: ' + (outage.text || 'no target') + ' (' + outage.count + ' times)');
    outage = null;
  }

  function noteFailure(text) {
    if (outage && outage.text === text) {
      outage.count += 1;
      return;
    }
    endOutage();
    outage = { text: text, count: 1 };
    if (text) log('check failed: ' + text);
    log('unreachable');
  }

  function stopCountdown() {
    if (countdownTimer !== null) {
      clearInterval(countdownTimer);
      countdownTimer = null;
    }
  }

  function startCountdown() {
    stopCountdown();
    var left = RETRY_SECONDS;
    $('countdown').textContent = 'Trying again in ' + left + ' s';
    countdownTimer = setInterval(function () {
      left -= 1;
      if (left <= 0) {
        check();
        return;
      }
      $('countdown').textContent = 'Trying again in ' + left + ' s';
    }, 1000);
  }

  function showOffline(why) {
    var detail =
      why.indexOf('server') === 0
        ? name + ' (' + targetHost + ') is having a problem (error ' + why.slice(why.indexOf('-') + 1) + ').'
        : name + ' (' + targetHost + ') did not respond.';
    $('offline-detail').textContent = detail;
    $('connecting').hidden = true;
    $('offline').hidden = false;
    $('retry').disabled = false;
    startCountdown();
  }

  function showChecking() {
    if ($('offline').hidden) return; // the connecting view says it already
    $('countdown').textContent = 'Checking…';
    $('retry').disabled = true;
  }

  function check() {
    if (checking) return;
    checking = true;
    document.body.classList.add('checking');
    stopCountdown();
    showChecking();
    var unreachable = function (error) {
      noteFailure(failureText(error));
      checking = false;
      document.body.classList.remove('checking');
      showOffline(reason && reason.indexOf('server') === 0 ? reason : 'network');
    };
    if (!target) {
      unreachable();
      return;
    }
    var abort = new AbortController();
    var limit = setTimeout(function () {
      abort.abort();
    }, CHECK_LIMIT_MS);
    var probe = target.origin + '/?mivo-desktop-check=' + Date.now();
    var request;
    try {
      request = fetch(probe, { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort.signal });
    } catch (e) {
      request = Promise.reject(e);
    }
    Promise.resolve(request).then(
      function () {
        clearTimeout(limit);
        endOutage();
        log('reachable');
        // A history replace: the status page leaves no entry behind.
        window.location.replace(target.href);
      },
      function (error) {
        clearTimeout(limit);
        unreachable(error);
      },
    );
  }

  $('connecting-host').textContent = targetHost;
  $('switch').textContent = staging ? 'Switch to Production' : 'Switch to Staging';
  $('retry').addEventListener('click', check);
  $('switch').addEventListener('click', function () {
    invoke('set_environment', { environment: staging ? 'production' : 'staging' });
  });
  $('browser').addEventListener('click', function () {
    if (target) invoke('open_in_browser', { url: target.href });
  });

  // Leaving the page (a switch of environment, say) ends the outage too.
  window.addEventListener('pagehide', endOutage);

  log('loaded (reason=' + (reason || 'none') + ')');
  if (reason) showOffline(reason.indexOf('server') === 0 ? reason : 'network');
  else check();
})();
