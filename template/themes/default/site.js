// Shared script of the gallery's own pages (index, search, picture), linked
// before the page's own script: the read-only flag the page carries, its
// error box, and reading a text or a JSON reply of the host.
'use strict';

(function (global) {
  const READONLY_TEXT = 'Attempt to write a readonly database';

  // The pages write "0", or "8" once a page view met a read-only database;
  // a page without the flag has met none.
  function readOnly() {
    const flag = document.body.dataset.readonly;
    return Boolean(flag && flag !== '0');
  }

  function showError(text) {
    const err = document.getElementById('err');
    if (!err) return;
    err.textContent = text;
    err.hidden = false;
  }

  // True, with the read-only text in the error box, when the page may not
  // write: the caller then leaves the write undone.
  function refuseWrite() {
    if (!readOnly()) return false;
    showError(document.body.dataset.readonlyText || READONLY_TEXT);
    return true;
  }

  // The body of a GET of this origin, whatever its status.
  async function fetchText(url) {
    const response = await fetch(url, { credentials: 'same-origin' });
    return response.text();
  }

  // The reply of a GET read as JSON, or null when it is not JSON or the
  // request failed.
  async function fetchJson(url) {
    try {
      return JSON.parse(await fetchText(url));
    } catch (e) {
      return null;
    }
  }

  global.GalleryPage = { readOnly, showError, refuseWrite, fetchText, fetchJson };
})(window);
