// The local-file viewer: shows the items of the folder list (#galley) one at
// a time, pages with the arrow keys and buttons, zooms pictures with the
// wheel, goes full screen, keeps the history panel and opens the add-to
// dialog. Folders come from "./viewer.html?..." as JSON {idx, htm, his}.
'use strict';

(function () {
  const body = document.body;
  const stage = document.getElementById('stage');
  const view = document.getElementById('view');
  const galley = document.getElementById('galley');
  const caption = document.getElementById('caption');
  const empty = document.getElementById('empty');
  const history = document.getElementById('selectable');
  const clean = document.getElementById('clean');
  const LOCAL = './local_file?';
  const ZOOM_STEP = 1.15;

  let items = [];
  let current = 0;
  let zoom = 1;
  // Files opened from this computer through the page: name -> blob URL.
  let localCopies = new Map();

  // The library's links name the pseudo hosts by their fixed names
  // ("public.localhost:47800"); the browser reaches them under the names of
  // this run ("public-<label>.localhost:<port>"), the one this page came
  // from. A link to the other gallery takes the host's road between the two
  // (the sign-in of one pseudo host does not hold on the other).
  const galleryOf = (hostname) => hostname.split(/[.-]/)[0];
  function fixGalleryLinks(root) {
    root.querySelectorAll('a[href^="http://"]').forEach((link) => {
      const url = new URL(link.href);
      if (!url.hostname.endsWith('.localhost')) return;
      if (galleryOf(url.hostname) === galleryOf(location.hostname)) {
        url.host = location.host;
        link.href = url.toString();
      } else {
        link.href = './switch_gallery?next=' + encodeURIComponent(url.pathname + url.search);
      }
    });
  }

  function readItems() {
    items = Array.from(galley.querySelectorAll('ul.pictures li > img'));
  }

  // The file's own address ("./local_file?<encoded path>").
  function fileURL(item) {
    return item.dataset.originalUrl || '';
  }

  function itemSource(item) {
    return localCopies.get(item.alt) || fileURL(item);
  }

  // Videos and sounds come with their size, pictures with 0 and 0.
  function isVideo(item) {
    return Number(item.dataset.width) > 0;
  }

  // The encoded path part of an item's "./local_file?" URL.
  function encodedPath(item) {
    const src = fileURL(item);
    return src.startsWith(LOCAL) ? src.slice(LOCAL.length) : '';
  }

  function applyZoom() {
    const shown = view.firstElementChild;
    if (shown && shown.tagName === 'IMG') shown.style.transform = 'scale(' + zoom + ')';
  }

  function show(index) {
    view.replaceChildren();
    zoom = 1;
    if (items.length === 0) {
      caption.textContent = '';
      empty.hidden = false;
      return;
    }
    empty.hidden = true;
    current = ((index % items.length) + items.length) % items.length;
    const item = items[current];
    let shown;
    if (isVideo(item)) {
      shown = document.createElement('video');
      shown.controls = true;
      shown.autoplay = true;
      shown.width = Number(item.dataset.width) || 576;
      shown.height = Number(item.dataset.height) || 432;
    } else {
      shown = document.createElement('img');
      shown.alt = item.alt;
    }
    shown.id = 'shown';
    shown.className = 'viewer-shown';
    shown.src = itemSource(item);
    view.appendChild(shown);
    caption.textContent = item.alt + '  (' + (current + 1) + ' / ' + items.length + ')';
  }

  function showFolder(reply) {
    galley.innerHTML = reply.htm || '';
    readItems();
    show(Number(reply.idx) || 0);
    if (reply.his) {
      clean.insertAdjacentHTML('afterend', reply.his);
      clean.style.display = '';
    }
  }

  // Asks for a folder: `query` is "his=...&fname=<encoded path>".
  async function ajaxhis(query) {
    const response = await fetch('./viewer.html?' + query, { credentials: 'same-origin' });
    if (!response.ok) return;
    localCopies = new Map();
    showFolder(await response.json());
    stage.focus();
  }

  // The history's folder arrow: the folder's files from the first one.
  function folder(path) {
    return ajaxhis('his=1&fname=' + path + '/');
  }

  async function del() {
    const response = await fetch('./viewer.html?his=clear', { credentials: 'same-origin' });
    if (!response.ok) return;
    history.querySelectorAll('li').forEach((li) => {
      if (li !== clean) li.remove();
    });
    clean.style.display = 'none';
  }

  // Files chosen or dropped here: the gallery lists them, the page shows
  // its own copies (the host keeps no uploaded file after the request).
  async function openFiles(files) {
    const media = Array.from(files).filter((f) => /\.(jpe?g|png|gif|bmp|mp3|mp4)$/i.test(f.name));
    if (media.length === 0) return;
    const file = media[0];
    const form = new FormData();
    form.append('lastModified', String(file.lastModified));
    form.append('file', file, file.name);
    const response = await fetch('./viewer.html', {
      method: 'POST', body: form, credentials: 'same-origin',
    });
    if (!response.ok) return;
    const reply = await response.json();
    localCopies.forEach((url) => URL.revokeObjectURL(url));
    localCopies = new Map([[file.name, URL.createObjectURL(file)]]);
    showFolder(reply);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }

  function openAddTo() {
    if (items.length === 0) return;
    const frame = document.getElementById('addto_frame');
    frame.src = './index.html?act=addto&src=' + fileURL(items[current]);
    document.getElementById('addto_box').hidden = false;
  }

  function closeAddTo() {
    document.getElementById('addto_box').hidden = true;
    document.getElementById('addto_frame').src = 'about:blank';
  }

  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
    if (!document.getElementById('addto_box').hidden) {
      if (event.key === 'Escape') closeAddTo();
      return;
    }
    switch (event.key) {
      case 'ArrowRight':
      case 'PageDown':
        show(current + 1);
        break;
      case 'ArrowLeft':
      case 'PageUp':
        show(current - 1);
        break;
      case 'Home':
        show(0);
        break;
      case 'End':
        show(items.length - 1);
        break;
      case 'f':
      case 'F':
        toggleFullScreen();
        break;
      case '+':
        zoom *= ZOOM_STEP;
        applyZoom();
        break;
      case '-':
        zoom /= ZOOM_STEP;
        applyZoom();
        break;
      case '0':
        zoom = 1;
        applyZoom();
        break;
      default:
        return;
    }
    event.preventDefault();
  });

  stage.addEventListener('wheel', (event) => {
    const shown = view.firstElementChild;
    if (!shown || shown.tagName !== 'IMG') return;
    event.preventDefault();
    zoom = event.deltaY < 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
    zoom = Math.min(Math.max(zoom, 0.1), 20);
    applyZoom();
  }, { passive: false });

  document.getElementById('prev').addEventListener('click', () => show(current - 1));
  document.getElementById('next').addEventListener('click', () => show(current + 1));
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.preventDefault();
    toggleFullScreen();
  });
  document.getElementById('download').addEventListener('click', (event) => {
    event.preventDefault();
    if (items.length === 0 || localCopies.has(items[current].alt)) return;
    location.href = './action.html?download=2&path=' + encodedPath(items[current]);
  });
  document.getElementById('files').addEventListener('change', (event) => {
    openFiles(event.target.files);
  });
  stage.addEventListener('dragover', (event) => event.preventDefault());
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    openFiles(event.dataTransfer.files);
  });
  history.addEventListener('click', (event) => {
    const link = event.target.closest('a');
    if (!link) return;
    event.preventDefault();
    if (link.id === 'clean_link') {
      del();
    } else if (link.dataset.folder) {
      folder(link.dataset.folder);
    } else if (link.dataset.his) {
      ajaxhis(link.dataset.his);
    }
  });
  const addto = document.querySelector('#addto a.preview-box');
  if (addto) {
    addto.addEventListener('click', (event) => {
      event.preventDefault();
      openAddTo();
    });
  }
  document.getElementById('addto_close').addEventListener('click', closeAddTo);

  fixGalleryLinks(document);
  readItems();
  show(0);
  if (body.dataset.init) ajaxhis(body.dataset.init);
  stage.focus();
})();
