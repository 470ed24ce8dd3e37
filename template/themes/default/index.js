// Script of the index page: the menus and switch boxes, the justified
// thumbnail rows, the next thumbnail pages while scrolling, the pop-up boxes
// (media player, download) and the small actions of the action bar.
'use strict';

(function () {
  // The read-only guard and the fetch helpers of site.js, linked first.
  const { refuseWrite, fetchText, fetchJson } = window.GalleryPage;

  // --- menus and switch boxes ---------------------------------------------

  // The drop-downs of the page, each an opener over the list it shows: the
  // menubar's entries and the switch boxes of the action bar. An opener's
  // aria-expanded follows whether its list is shown, however it was opened
  // (a click, or the pointer or the focus on an entry that opens by itself).
  const dropDowns = [];

  const isShown = (list) => getComputedStyle(list).display !== 'none';

  function syncExpanded() {
    for (const { opener, list } of dropDowns) opener.setAttribute('aria-expanded', String(isShown(list)));
  }

  // The list a menubar link opens: the one beside it in its entry, when the
  // link leads nowhere of its own ("#", "javascript:" or no address).
  function menuList(link) {
    const href = link.getAttribute('href');
    if (href && !href.startsWith('#') && !href.startsWith('javascript')) return null;
    const item = link.parentElement;
    return (item && item.querySelector(':scope > ul, :scope > dl, :scope > div')) || null;
  }

  // A menu entry with a hidden list below it opens that list on click and
  // closes every other one; a click elsewhere closes them all.
  function setupMenus() {
    const menubar = document.getElementById('menubar');
    if (!menubar) return;
    for (const opener of menubar.querySelectorAll('a')) {
      const list = menuList(opener);
      if (list) dropDowns.push({ opener, list });
    }
    menubar.addEventListener('click', (event) => {
      const link = event.target.closest('a');
      if (!link || !menubar.contains(link)) return;
      const list = menuList(link);
      if (!list) return;
      event.preventDefault();
      link.parentElement.classList.remove('menu-dismissed');
      const open = list.style.display !== 'none' && isShown(list);
      closeMenus(list);
      list.style.display = open ? 'none' : 'block';
    });
    document.addEventListener('click', (event) => {
      if (!menubar.contains(event.target)) closeMenus(null);
    });
    // An opener written as a button (no address) opens by Enter and Space
    // as a button does; a list opened so closes when the focus leaves it.
    menubar.addEventListener('keydown', (event) => {
      const opener = event.target.closest('a[role="button"]');
      if (!opener || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      opener.click();
    });
    for (const { opener, list } of dropDowns) {
      opener.parentElement.addEventListener('focusout', (event) => {
        if (event.relatedTarget && !opener.parentElement.contains(event.relatedTarget)) {
          list.style.display = 'none';
          syncExpanded();
        }
      });
    }
    // An entry closed with Escape stays closed, though the pointer or the
    // focus is on it, until either comes back to it from outside.
    for (const { opener } of dropDowns) {
      const item = opener.parentElement;
      item.addEventListener('mouseenter', () => item.classList.remove('menu-dismissed'));
      item.addEventListener('focusin', (event) => {
        if (!item.contains(event.relatedTarget)) item.classList.remove('menu-dismissed');
      });
    }
    for (const type of ['mouseover', 'mouseout', 'focusin', 'focusout']) {
      menubar.addEventListener(type, syncExpanded);
    }
  }

  function closeMenus(except) {
    document.querySelectorAll('#menubar li > ul, #menubar li > dl, #menubar li > div')
        .forEach((list) => { if (list !== except) list.style.display = 'none'; });
  }

  const SWITCHES = [['sortOrderLink', 'sortOrderBox'], ['derivativeSwitchLink', 'derivativeSwitchBox'],
                    ['calendarViewSwitchLink', 'calendarViewSwitchBox']];

  function setupSwitchBoxes() {
    for (const [linkId, boxId] of SWITCHES) {
      const link = document.getElementById(linkId);
      const box = document.getElementById(boxId);
      if (!link || !box) continue;
      dropDowns.push({ opener: link, list: box });
      link.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        const show = box.style.display !== 'block';
        hideSwitchBoxes();
        box.style.display = show ? 'block' : 'none';
        syncExpanded();
      });
    }
    document.addEventListener('click', (event) => {
      if (!event.target.closest('.switchBox')) hideSwitchBoxes();
    });
  }

  function hideSwitchBoxes() {
    document.querySelectorAll('.switchBox').forEach((box) => { box.style.display = 'none'; });
  }

  // Escape closes the open drop-downs and gives the focus back to the opener
  // of the one it was in (else of the first one open).
  function closeDropDownsOnEscape(event) {
    if (event.key !== 'Escape') return;
    const open = dropDowns.filter(({ list }) => isShown(list));
    if (open.length === 0) return;
    const focused = document.activeElement;
    const current = open.find(({ opener, list }) => opener === focused || list.contains(focused)) || open[0];
    closeMenus(null);
    hideSwitchBoxes();
    current.opener.focus();
    // After the focus moved: an entry that opens on focus stays closed.
    for (const { opener } of open) opener.parentElement.classList.add('menu-dismissed');
    syncExpanded();
  }

  function setupDropDowns() {
    setupMenus();
    setupSwitchBoxes();
    // Registered after the click handlers above, so it sees their outcome.
    document.addEventListener('click', syncExpanded);
    document.addEventListener('keydown', closeDropDownsOnEscape);
    syncExpanded();
  }

  // --- justified thumbnail rows -------------------------------------------

  let rowHeight = 144;

  // An item without a thumbnail image is a date heading: it takes a row of
  // its own.
  function isHeading(item) {
    return !item.querySelector('img.thumbimg');
  }

  // Lays the items of the grid out in rows of the row height, each full row
  // stretched to the width of the grid; the last row keeps the row height.
  function layoutGrid() {
    const wrapper = document.querySelector('.wrapper');
    if (!wrapper) return;
    const width = wrapper.clientWidth;
    if (width <= 0) return;
    const gap = 6;
    let row = [];
    let rowWidth = 0;
    const flush = (fill) => {
      if (row.length === 0) return;
      const inner = width - gap * (row.length - 1);
      const scale = fill && rowWidth > 0 ? Math.min(inner / rowWidth, 2) : 1;
      for (const entry of row) {
        entry.item.style.width = Math.floor(entry.w * scale) + 'px';
        entry.item.style.height = Math.floor(rowHeight * scale) + 'px';
      }
      row = [];
      rowWidth = 0;
    };
    for (const item of wrapper.querySelectorAll('.item')) {
      if (isHeading(item)) {
        flush(false);
        item.style.width = '100%';
        item.style.height = '';
        continue;
      }
      const dw = parseFloat(item.dataset.w) || 0;
      const dh = parseFloat(item.dataset.h) || 0;
      let w = dh > 0 ? dw * rowHeight / dh : rowHeight;
      if (w <= 0) w = rowHeight;
      w = Math.min(w, width);
      if (row.length > 0 && rowWidth + w + gap * row.length > width) flush(true);
      row.push({ item, w });
      rowWidth += w;
    }
    flush(false);
  }

  // --- next pages while scrolling -----------------------------------------

  let maxPage = 0;
  let nextPage = 1;
  let listing = '';  // the stamp of the listing this page shows
  let loading = false;

  function nearBottom() {
    return window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 400;
  }

  async function loadNextPage() {
    if (loading || maxPage <= 0) return;
    const wrapper = document.querySelector('.wrapper');
    if (!wrapper) return;
    loading = true;
    try {
      const asked = './page.html?page=' + nextPage +
        (listing ? '&listing=' + encodeURIComponent(listing) : '');
      const response = await fetch(asked, { credentials: 'same-origin' });
      const html = response.ok ? await response.text() : ' ';
      maxPage -= 1;
      nextPage += 1;
      if (html.trim() === '') {
        maxPage = 0;
      } else {
        const holder = document.createElement('div');
        holder.innerHTML = html;
        for (const item of holder.querySelectorAll('.item')) wrapper.appendChild(item);
        layoutGrid();
      }
    } catch (e) {
      maxPage = 0;
    } finally {
      loading = false;
    }
    if (maxPage > 0 && nearBottom()) loadNextPage();
  }

  function setupThumbnails() {
    const script = document.getElementById('thumbnailscript');
    if (script) {
      rowHeight = parseInt(script.dataset.rowHeight, 10) || 144;
      maxPage = parseInt(script.dataset.maxPage, 10) || 0;
      listing = script.dataset.listing || '';
    }
    layoutGrid();
    let timer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(timer);
      timer = setTimeout(layoutGrid, 100);
    });
    window.addEventListener('scroll', () => { if (nearBottom()) loadNextPage(); }, { passive: true });
    if (nearBottom()) loadNextPage();
  }

  // --- pop-up boxes -------------------------------------------------------

  let onOverlayClose = null;

  function openOverlay(html, onClose) {
    const overlay = document.getElementById('overlay');
    if (!overlay) return null;
    overlay.querySelector('.overlay-content').innerHTML = html;
    overlay.hidden = false;
    onOverlayClose = onClose || null;
    return overlay;
  }

  function closeOverlay() {
    const overlay = document.getElementById('overlay');
    if (!overlay || overlay.hidden) return;
    overlay.hidden = true;
    overlay.querySelector('.overlay-content').innerHTML = '';
    const done = onOverlayClose;
    onOverlayClose = null;
    if (done) done();
  }

  function setupOverlay() {
    const overlay = document.getElementById('overlay');
    if (!overlay) return;
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay || event.target.closest('.overlay-close')) closeOverlay();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') closeOverlay();
    });
  }

  // The media player of a sound or video item ("a.preview-box").
  async function openPreview(link) {
    const html = await fetchText(link.getAttribute('href')).catch(() => null);
    if (html !== null) openOverlay(html);
  }

  // --- download box -------------------------------------------------------

  let zipTimer = 0;
  let zipRunning = false;
  let zipRun = 0;  // raised when a build starts or its box closes

  function stopPolling() {
    clearInterval(zipTimer);
    zipTimer = 0;
  }

  async function openDownloadBox(link) {
    const html = await fetchText(link.getAttribute('href')).catch(() => null);
    if (html === null) return;
    const overlay = openOverlay(html, () => {
      stopPolling();
      zipRun += 1;
      if (zipRunning) fetch('./index.html?act=cancel_zip', { credentials: 'same-origin' });
      zipRunning = false;
    });
    if (!overlay) return;
    const start = overlay.querySelector('#zipStart');
    if (!start) return;
    start.addEventListener('click', () => {
      // A made archive is saved again; it is made once per box.
      if (start.dataset.ready === '1') document.getElementById('down').click();
      else startZip(overlay, start);
    });
  }

  // The box's last word: what became of the archive.
  function zipNote(overlay, after, text, role) {
    let note = overlay.querySelector('.zip-note');
    if (!note) {
      note = document.createElement('p');
      after.after(note);
    }
    note.className = 'zip-note ' + (role === 'alert' ? 'zip-error' : 'zip-done');
    note.setAttribute('role', role);
    note.textContent = text;
  }

  async function startZip(overlay, button) {
    const total = parseInt(overlay.querySelector('#zipTotal').textContent, 10) || 0;
    const progress = overlay.querySelector('#ziping');
    const step = overlay.querySelector('#step');
    const bar = overlay.querySelector('#zipProgress');
    const run = ++zipRun;
    button.disabled = true;
    if (progress) progress.hidden = false;
    zipRunning = true;
    zipTimer = setInterval(async () => {
      const reply = await fetchJson('./index.html?act=process_zip').catch(() => null);
      if (!reply) {
        stopPolling();
        return;
      }
      const n = parseInt(reply.step, 10) || 0;
      if (step) step.textContent = String(n);
      if (bar) bar.value = n;
      if (n >= total) stopPolling();
    }, 1000);
    const reply = await fetchJson('./index.html?act=zip').catch(() => null);
    // The box was closed meanwhile: the archive is not wanted any more.
    if (run !== zipRun) return;
    zipRunning = false;
    stopPolling();
    if (reply && reply.stat === 'ok') {
      if (step) step.textContent = String(total);
      if (bar) bar.value = total;
      const down = document.getElementById('down');
      // The archive road takes the token exactly as the build answered it
      // (backslashes and all), not percent-encoded.
      down.href = './action.html?download=zip&zip=' + reply.zip;
      down.click();
      const title = overlay.querySelector('#ziping_title');
      if (title) title.classList.add('done');
      // The button stays usable: it saves the same archive again.
      button.dataset.ready = '1';
      button.disabled = false;
      const box = overlay.querySelector('#downBox');
      zipNote(overlay, button, (box && box.dataset.done) || 'The archive is made.', 'status');
    } else if (!overlay.hidden) {
      button.disabled = false;
      if (progress) progress.hidden = true;
      // The build failed: say so in the box, not only by the button.
      const box = overlay.querySelector('#downBox');
      zipNote(overlay, button, (reply && reply.message) || (box && box.dataset.failed) ||
              'The archive could not be made.', 'alert');
    }
  }

  // --- action bar ---------------------------------------------------------

  async function addcaddie() {
    if (refuseWrite()) return;
    const reply = await fetchText('./index.html?act=addcaddie').catch(() => null);
    const caddie = document.getElementById('cmdCaddie');
    if (reply !== null && reply !== ' ' && caddie) caddie.innerHTML = reply;
  }

  function show_searchform() {
    const rules = document.getElementById('search_rules');
    if (rules) rules.hidden = !rules.hidden;
  }

  window.addcaddie = addcaddie;
  window.show_searchform = show_searchform;

  function setupLinks() {
    document.addEventListener('click', (event) => {
      const link = event.target.closest('a');
      if (!link) return;
      const href = link.getAttribute('href') || '';
      if (link.classList.contains('preview-box')) {
        event.preventDefault();
        openPreview(link);
      } else if (link.classList.contains('down_box')) {
        event.preventDefault();
        openDownloadBox(link);
      } else if (link.closest('#cmdCaddie') && !href.startsWith('./')) {
        event.preventDefault();
        addcaddie();
      } else if (href === '#search_rules' || href.startsWith('javascript:show_searchform')) {
        event.preventDefault();
        show_searchform();
      }
    });
  }

  // The quick-search field shows its prompt while it holds no words.
  function setupQuickSearch() {
    const input = document.getElementById('qsearchInput');
    if (input && input.dataset.prompt && input.value === '') input.placeholder = input.dataset.promptText || '';
  }

  document.addEventListener('DOMContentLoaded', () => {
    setupDropDowns();
    setupOverlay();
    setupLinks();
    setupQuickSearch();
    setupThumbnails();
  });
})();
