// Script of the picture page: the viewer over the items of the current
// listing (arrows, arrow keys, slideshow), the sound and video player, the
// details beside the item, and the buttons (metadata, download, favorites,
// album representative, edit box, caddie).
//
// Positions sent to the server are indexes into the whole listing. The page
// is built with a window of the listing when it is long; the window's first
// item then has the list index `offset`, until the whole list is fetched.
'use strict';

(function () {
  // The read-only guard and the fetch helpers of site.js, linked first.
  const { refuseWrite, fetchText, fetchJson } = window.GalleryPage;
  const SLIDE_MS = 3000;

  let items = [];       // the img elements of the viewer list
  let offset = 0;       // list index of items[0]
  let current = -1;     // index into items
  let total = 0;        // items in the whole listing
  let pictureId = '';   // id of the item shown, from the detail reply
  let detailRun = 0;    // raised per item shown; late replies are dropped
  let slideTimer = 0;

  const byId = (id) => document.getElementById(id);

  function category() {
    return encodeURIComponent(document.body.dataset.category || '');
  }

  // Every request names the listing the page shows, so that its positions
  // are those of this listing whatever another tab showed since.
  function withListing(url) {
    const listing = document.body.dataset.listing || '';
    return listing ? `${url}&listing=${encodeURIComponent(listing)}` : url;
  }

  function listIndex() {
    return current + offset;
  }

  function readItems() {
    items = Array.from(document.querySelectorAll('#viewerList img[data-id]'));
  }

  // Sound and video items carry their size or duration; pictures neither.
  function isMedia(item) {
    return item.dataset.width !== '0' || item.dataset.height !== '0' ||
        (item.dataset.duration || '') !== '';
  }

  // --- the item on the stage ----------------------------------------------

  function stopPlayer() {
    const box = byId('playerBox');
    if (!box) return;
    for (const media of box.querySelectorAll('video, audio')) media.pause();
    box.innerHTML = '';
    box.hidden = true;
  }

  function updateArrows() {
    const index = listIndex();
    for (const link of document.querySelectorAll('a.previous')) {
      link.style.display = index <= 0 ? 'none' : '';
    }
    for (const link of document.querySelectorAll('a.next')) {
      link.style.display = index >= total - 1 ? 'none' : '';
    }
  }

  function show(index) {
    if (index < 0 || index >= items.length) return false;
    current = index;
    const item = items[index];
    stopPlayer();
    const image = byId('theMainImage');
    // The browser turns a picture by its own EXIF orientation (mirrored
    // ones too), and thumbnails are made upright: turning it once more by
    // the item's rotation would show it askew. The rotation stays known.
    image.src = item.dataset.originalUrl;
    image.alt = item.alt || '';
    image.dataset.rotate = item.getAttribute('rotate') || '0';
    image.hidden = false;
    const play = byId('playButton');
    const media = isMedia(item);
    play.hidden = !media;
    byId('playDuration').textContent = media ? (item.dataset.duration || '') : '';
    document.body.classList.toggle('media-shown', media);
    byId('photoPosition').textContent = `${listIndex() + 1} / ${total}`;
    updateArrows();
    loadDetails();
    // The next picture is asked for early, so that the slideshow flows.
    const next = items[index + 1];
    if (next && !isMedia(next)) new Image().src = next.dataset.originalUrl;
    return true;
  }

  function move(step) {
    const moved = show(current + step);
    if (!moved && step > 0) stopSlideshow();
    return moved;
  }

  function fillDetails(result) {
    byId('pictureName').textContent = result.name;
    byId('pictureDetail').innerHTML = result.detail;
  }

  async function loadDetails() {
    const run = ++detailRun;
    const reply = await fetchJson(withListing(`./picture.html?act=get_data&category=${category()}&idx=${listIndex()}`))
      .catch(() => null);
    if (run !== detailRun || !reply || reply.stat !== 'ok') return;
    const result = reply.result;
    pictureId = result.id;
    // The address names the photo shown, so that a reload or a bookmark
    // shows it again; one history entry for the whole visit.
    const address = new URL(location.href);
    if (result.id && address.searchParams.get('id') !== String(result.id)) {
      address.searchParams.set('id', result.id);
      history.replaceState(history.state, '', address.href);
    }
    fillDetails(result);
    for (const [id, html] of [['cmdfavorite', result.favorite], ['cmdCaddie', result.caddie],
                              ['cmdSetRepresentative', result.representative]]) {
      const span = byId(id);
      if (span && html) span.innerHTML = html;
    }
  }

  async function play() {
    const item = items[current];
    if (!item || !isMedia(item)) return;
    stopSlideshow();
    const html = await fetchText('./index.html?act=box&id=' + encodeURIComponent(item.dataset.id))
      .catch(() => '');
    if (items[current] !== item || html.trim() === '') return;
    const box = byId('playerBox');
    box.innerHTML = html;
    box.hidden = false;
    byId('theMainImage').hidden = true;
    byId('playButton').hidden = true;
  }

  // --- slideshow ----------------------------------------------------------

  function startSlideshow() {
    if (slideTimer) return;
    document.body.classList.add('slideshow-on');
    slideTimer = setInterval(() => move(1), SLIDE_MS);
  }

  function stopSlideshow() {
    if (!slideTimer) return;
    clearInterval(slideTimer);
    slideTimer = 0;
    document.body.classList.remove('slideshow-on');
  }

  function toggleSlideshow() {
    if (slideTimer) stopSlideshow(); else startSlideshow();
  }

  // --- buttons ------------------------------------------------------------

  async function metadata() {
    const run = ++detailRun;
    const reply = await fetchJson(withListing(`./picture.html?act=metadata&idx=${listIndex()}`)).catch(() => null);
    if (run === detailRun && reply && reply.stat === 'ok') fillDetails(reply.result);
  }

  function download() {
    if (!pictureId) return;
    const down = byId('down');
    down.href = './action.html?download=1&id=' + encodeURIComponent(pictureId);
    down.click();
  }

  // A button whose reply is the button in its new state.
  async function change(act, spanId, extra) {
    if (refuseWrite()) return;
    const html = await fetchText(withListing(`./picture.html?act=${act}${extra || ''}&idx=${listIndex()}`))
      .catch(() => '');
    const span = byId(spanId);
    if (span && html) span.innerHTML = html;
  }

  // --- edit box -----------------------------------------------------------

  let onOverlayClose = null;

  function openOverlay(node, onClose) {
    const overlay = byId('overlay');
    const content = overlay.querySelector('.overlay-content');
    content.innerHTML = '';
    content.appendChild(node);
    overlay.hidden = false;
    onOverlayClose = onClose || null;
    // Escape closes the box also while the focus is inside its frame (of
    // this origin), as it closes a dialog everywhere.
    if (node.tagName === 'IFRAME') {
      node.addEventListener('load', () => {
        const inner = node.contentDocument;
        if (inner) inner.addEventListener('keydown', (event) => { if (event.key === 'Escape') closeOverlay(); });
      });
    }
  }

  function closeOverlay() {
    const overlay = byId('overlay');
    if (!overlay || overlay.hidden) return false;
    overlay.hidden = true;
    overlay.querySelector('.overlay-content').innerHTML = '';
    const done = onOverlayClose;
    onOverlayClose = null;
    if (done) done();
    return true;
  }

  function edit() {
    stopSlideshow();
    const frame = document.createElement('iframe');
    frame.className = 'edit-frame';
    // The photo shown, by its id once the details named it: a position
    // would be read in whatever listing another tab showed since.
    frame.src = pictureId ? './admin.html?page=photo&photo=' + encodeURIComponent(pictureId)
                          : './admin.html?page=photo&idx=' + listIndex();
    openOverlay(frame, afterEdit);
  }

  // The edit box may have changed, moved or deleted the item, or its cover.
  async function afterEdit() {
    const item = items[current];
    if (!item) return;
    const reply = await fetchJson(withListing(
        `./picture.html?act=get_data&cbox=1&category=${category()}&picid=${encodeURIComponent(pictureId)}`))
      .catch(() => null);
    if (reply && reply.stat === 'del') {
      item.closest('li').remove();
      readItems();
      total -= 1;
      if (!show(Math.min(current, items.length - 1))) {
        byId('theMainImage').hidden = true;
        byId('photoPosition').textContent = `0 / ${total}`;
      }
      return;
    }
    if (reply && reply.stat === 'ok') fillDetails(reply.result);
    const source = await fetchJson(withListing(`./picture.html?act=get_src&idx=${listIndex()}`)).catch(() => null);
    if (!source || source.stat !== 'ok' || items[current] !== item) return;
    // A source below the thumbnails means the item has a cover.
    let src = source.result.src;
    if (src.includes('/_data/')) src += '_coi.png';
    item.dataset.originalUrl = src;
    item.setAttribute('rotate', source.result.rotate);
    show(current);
  }

  // --- the whole list of a long listing -----------------------------------

  async function loadWholeList() {
    const html = await fetchText(withListing('./picture.html?act=get_page&page=2')).catch(() => '');
    if (html.indexOf('<li') < 0) return;
    const index = listIndex();
    byId('viewerList').innerHTML = html;
    readItems();
    offset = 0;
    current = Math.min(index, items.length - 1);
  }

  // --- set-up -------------------------------------------------------------

  function setupClicks() {
    document.addEventListener('click', (event) => {
      const overlay = byId('overlay');
      if (!overlay.hidden && (event.target === overlay || event.target.closest('.overlay-close'))) {
        closeOverlay();
        return;
      }
      if (event.target.closest('#playButton') ||
          (event.target.closest('#theMainImage') && document.body.classList.contains('media-shown'))) {
        play();
        return;
      }
      const link = event.target.closest('[data-action]');
      if (!link) return;
      event.preventDefault();
      switch (link.dataset.action) {
        case 'previous': stopSlideshow(); move(-1); break;
        case 'next': stopSlideshow(); move(1); break;
        case 'slideshow': toggleSlideshow(); break;
        case 'metadata': metadata(); break;
        case 'download': download(); break;
        case 'add_to_favorites':
        case 'remove_favorites': change(link.dataset.action, 'cmdfavorite'); break;
        case 'add_to_caddie': change('add_to_caddie', 'cmdCaddie'); break;
        case 'set_as_representative':
          change('set_as_representative', 'cmdSetRepresentative', `&category=${category()}`);
          break;
        case 'edit': edit(); break;
        default: break;
      }
    });
  }

  function setupKeys() {
    document.addEventListener('keydown', (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.target.closest && event.target.closest('input, textarea, select, video, audio')) return;
      if (event.key === 'Escape') {
        if (!closeOverlay()) stopSlideshow();
        return;
      }
      if (!byId('overlay').hidden) return;
      if (event.key === 'ArrowRight') {
        event.preventDefault();
        stopSlideshow();
        move(1);
      } else if (event.key === 'ArrowLeft') {
        event.preventDefault();
        stopSlideshow();
        move(-1);
      }
    });
  }

  document.addEventListener('DOMContentLoaded', () => {
    const data = document.body.dataset;
    total = parseInt(data.total, 10) || 0;
    const page = parseInt(data.nbPage, 10) || 0;
    if (total > 300 && page > 0) offset = (page - 1) * 100;
    readItems();
    setupClicks();
    setupKeys();
    const init = (parseInt(data.init, 10) || 0) - offset;
    show(init >= 0 && init < items.length ? init : 0);
    if (total > 300) loadWholeList();
    if (data.slideshow === '+play-true') startSlideshow();
  });
})();
