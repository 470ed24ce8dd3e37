// The add-to dialog of the local-file viewer: fills the album chooser from
// the web service, creates an album on request, and imports the file shown
// ("./lgc_addto.html?category=N"; the gallery knows the file from the dialog).
'use strict';

(function () {
  const texts = document.body.dataset;
  const select = document.getElementById('category');
  const errors = document.getElementById('errors0');
  const infos = document.getElementById('infos0');
  const jump = document.getElementById('jump');
  const submit = document.getElementById('addto_submit');

  function say(area, text) {
    errors.hidden = true;
    infos.hidden = true;
    area.textContent = text;
    area.hidden = false;
  }

  // The import's own messages, shown in the page's language.
  function importMessage(message) {
    if (message === 'Duplicate file error.') return texts.duplicate;
    if (message === 'Image format either wrong or not supported.') return texts.format;
    return message || texts.failed;
  }

  let albumsRun = 0;  // raised per request: only the latest list is shown

  async function loadAlbums(chosen) {
    const run = ++albumsRun;
    const response = await fetch('./ws.php?format=json&method=categories.getAdminList',
      { credentials: 'same-origin' });
    if (!response.ok) return;
    let reply;
    try {
      reply = await response.json();
    } catch (e) {
      return;
    }
    // A slower reply to an earlier request (the list asked for on load)
    // must not drop an album made since.
    if (run !== albumsRun || reply.stat !== 'ok' || !reply.result) return;
    select.replaceChildren();
    for (const album of reply.result.categories || []) {
      const option = document.createElement('option');
      option.value = album.id;
      option.textContent = album.fullname || album.name;
      select.appendChild(option);
    }
    if (chosen) select.value = String(chosen);
  }

  async function createAlbum() {
    const name = prompt(texts.albumName, '');
    if (name === null || name.trim() === '') return;
    const form = new URLSearchParams();
    form.set('method', 'categories.add');
    form.set('parent', '0');
    form.set('name', name);
    const response = await fetch('./ws.php?format=json', {
      method: 'POST', body: form, credentials: 'same-origin',
    });
    let reply = null;
    try {
      reply = response.ok ? await response.json() : null;
    } catch (e) {
      reply = null;
    }
    if (!reply || reply.stat !== 'ok') {
      say(errors, texts.albumFailed);
      return;
    }
    await loadAlbums(reply.result.id);
  }

  async function addFile(event) {
    event.preventDefault();
    if (document.getElementById('filename').value === '') {
      say(errors, texts.noFile);
      return;
    }
    const album = select.value;
    if (!album) {
      say(errors, texts.noAlbum);
      return;
    }
    submit.disabled = true;
    try {
      const response = await fetch('./lgc_addto.html?category=' + encodeURIComponent(album),
        { credentials: 'same-origin' });
      let reply = null;
      try {
        reply = response.ok ? await response.json() : null;
      } catch (e) {
        reply = null;
      }
      if (reply && reply.stat === 'ok') {
        say(infos, texts.added);
        jump.href = './a.html?fromviewer=pub&category=' + encodeURIComponent(album);
        jump.hidden = false;
      } else {
        const cause = reply && reply.cause ? ' ' + reply.cause : '';
        say(errors, importMessage(reply && reply.message) + cause);
      }
    } finally {
      submit.disabled = false;
    }
  }

  document.getElementById('addto_form').addEventListener('submit', addFile);
  document.getElementById('new_album').addEventListener('click', (event) => {
    event.preventDefault();
    createAlbum();
  });
  loadAlbums();
})();
