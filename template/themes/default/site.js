// Shared script of every page (the gallery's and the administration's),
// linked before the page's own script: the read-only flag the page carries,
// its error box, and the requests to the host.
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

  // The requests of the pages, with one rule: a request that fails (no
  // reply, a status other than 2xx, or for fetchJson a body that is not
  // JSON) rejects, and the caller says what a failure means to it.

  // The body of a request of this origin (a GET unless `init` says).
  async function fetchText(url, init) {
    const response = await fetch(url, { credentials: 'same-origin', ...init });
    if (!response.ok) throw new Error(response.status + ' ' + url);
    return response.text();
  }

  // The body of a GET read as JSON.
  async function fetchJson(url) {
    return JSON.parse(await fetchText(url));
  }

  // The body of the reply to a form posted as `bodyText` (name=value&...).
  function postText(url, bodyText) {
    return fetchText(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: bodyText,
    });
  }

  global.GalleryPage = { readOnly, showError, refuseWrite, fetchText, fetchJson, postText };
})(window);
