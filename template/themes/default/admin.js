// Scripts of the administration pages: the dashboard's storage size, the
// read-only guard of every form, drag sorting of albums and images, the
// image-order and configuration controls, the album properties, the folder
// browser with the folder import and its progress, and the file upload.
'use strict';

(function () {
  const body = document.body;

  // The read-only flag of the page, read by site.js (linked first).
  const { readOnly } = window.GalleryPage;

  // An import's error text, with the cause beside it when the reply names
  // one (a full disk).
  function withCause(reply) {
    return reply.cause ? reply.message + ' ' + reply.cause : reply.message;
  }

  function setBox(box, className, lines) {
    if (!box) return;
    box.replaceChildren();
    if (!lines.length) return;
    const list = document.createElement('ul');
    for (const line of lines) {
      const item = document.createElement('li');
      item.textContent = line;
      list.appendChild(item);
    }
    box.className = className;
    box.appendChild(list);
  }

  // The error box of the page, shown with the read-only text.
  function showReadOnly() {
    const box = document.getElementById('readonlyErrors');
    if (!box) return;
    if (!box.textContent.trim()) {
      setBox(box, 'errors readonly-errors', [body.dataset.readonlyText || 'Attempt to write a readonly database']);
    }
    box.hidden = false;
    box.scrollIntoView({ block: 'nearest' });
  }

  function guardForms() {
    for (const form of document.querySelectorAll('form')) {
      form.addEventListener('submit', (event) => {
        if (readOnly()) {
          event.preventDefault();
          event.stopImmediatePropagation();
          showReadOnly();
        }
      });
    }
  }

  function getText(url) {
    return fetch(url, { credentials: 'same-origin' }).then((r) => {
      if (!r.ok) throw new Error(r.status + ' ' + url);
      return r.text();
    });
  }

  function getJson(url) {
    return getText(url).then((text) => JSON.parse(text));
  }

  function post(url, bodyText) {
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: bodyText,
    }).then((r) => {
      if (!r.ok) throw new Error(r.status + ' ' + url);
      return r.text();
    });
  }

  // The pre-selected values a selector carries in data-value (a JSON list).
  function presetValues(select) {
    try {
      const list = JSON.parse(select.dataset.value || '[]');
      return Array.isArray(list) ? list : [];
    } catch (e) {
      return [];
    }
  }

  function format(label, values) {
    // "%s" and "%d" of a translated label, in order.
    let i = 0;
    return label.replace(/%[sd]/g, () => String(values[i++] ?? ''));
  }

  // ---- dashboard ----

  function loadStorage() {
    const slot = document.getElementById('storageUsed');
    if (!slot) return;
    getText(slot.dataset.src)
      .then((text) => { slot.textContent = text; })
      .catch(() => { slot.textContent = '?'; });
  }

  // ---- drag sorting ----

  // Lets the user drag the items of `list` (selector of the items) into a
  // new order; the hidden fields inside the items follow, so the form posts
  // them in the order shown.
  function makeSortable(list, itemSelector) {
    let dragged = null;
    list.addEventListener('dragstart', (event) => {
      const item = event.target.closest(itemSelector);
      if (!item || !list.contains(item)) return;
      dragged = item;
      item.classList.add('dragging');
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', item.id || 'item');
    });
    list.addEventListener('dragend', () => {
      if (dragged) dragged.classList.remove('dragging');
      dragged = null;
    });
    list.addEventListener('dragover', (event) => {
      if (!dragged) return;
      event.preventDefault();
      const over = event.target.closest(itemSelector);
      if (!over || over === dragged || !list.contains(over)) return;
      const box = over.getBoundingClientRect();
      const horizontal = box.width < list.getBoundingClientRect().width * 0.6;
      const after = horizontal
        ? event.clientX > box.left + box.width / 2
        : event.clientY > box.top + box.height / 2;
      over.parentNode.insertBefore(dragged, after ? over.nextSibling : over);
    });
    list.addEventListener('drop', (event) => {
      if (dragged) event.preventDefault();
    });
    for (const item of list.querySelectorAll(itemSelector)) item.draggable = true;
  }

  function setupAlbumList() {
    const list = document.getElementById('categoryOrdering');
    if (list) makeSortable(list, 'li.categoryLi');
  }

  // ---- album page: image order ----

  function setupImageOrder() {
    const form = document.getElementById('imageOrderForm');
    if (!form) return;
    const options = document.getElementById('image_order_user_define_options');
    const rankBlock = document.getElementById('image_order_rank_block');
    function showChoice() {
      const choice = form.querySelector('input[name="image_order_choice"]:checked');
      const value = choice ? choice.value : 'default';
      if (options) options.hidden = value !== 'user_define';
      if (rankBlock) rankBlock.hidden = value !== 'rank';
      if (value === 'rank') loadMoreRanks();
    }
    for (const radio of form.querySelectorAll('input[name="image_order_choice"]')) {
      radio.addEventListener('change', showChoice);
    }

    const holder = document.getElementById('rankThumbnails');
    let list = holder ? holder.querySelector('ul.thumbnails') : null;
    const maxPage = holder ? parseInt(holder.dataset.maxPage, 10) || 0 : 0;
    let loaded = 0;
    let loading = false;
    if (list) makeSortable(list, 'li.rank-item');
    // Further pages of 20 as the user scrolls towards the end.
    function loadMoreRanks() {
      if (!holder || !list || loading || loaded >= maxPage || (rankBlock && rankBlock.hidden)) return;
      const rect = list.getBoundingClientRect();
      if (rect.bottom > window.innerHeight + 400) return;
      loading = true;
      getText(holder.dataset.rankUrl + (loaded + 1))
        .then((html) => {
          loaded += 1;
          const scratch = document.createElement('ul');
          scratch.innerHTML = html;
          for (const item of Array.from(scratch.children)) {
            item.draggable = true;
            list.appendChild(item);
          }
        })
        .finally(() => {
          loading = false;
          loadMoreRanks();
        });
    }
    window.addEventListener('scroll', loadMoreRanks, { passive: true });
    showChoice();
  }

  // ---- album page: properties ----

  function setupAlbumProperties() {
    const select = document.getElementById('albumParent');
    if (select) {
      // Not the album itself, nor any album below it.
      const self = select.dataset.self;
      const outside = (album) => !(self && (',' + album.uppercats + ',').includes(',' + self + ','));
      fillAlbumSelect(select, outside).catch(() => {});
    }

    const facts = document.getElementById('albumFacts');
    const refresh = document.querySelector('.refreshRepresentative');
    if (refresh && facts) {
      refresh.addEventListener('click', (event) => {
        event.preventDefault();
        if (readOnly()) return showReadOnly();
        post('./ws.php?method=categories.refreshRepresentative&representative=' +
             encodeURIComponent(facts.dataset.photo || ''),
             'category_id=' + encodeURIComponent(refresh.dataset.album))
          .then((text) => {
            const reply = JSON.parse(text);
            if (reply.stat !== 'ok') return;
            facts.dataset.photo = reply.result.photo;
            const image = document.getElementById('repImage');
            if (image) {
              image.src = reply.result.src;
              image.dataset.original = reply.result.ori;
            }
          })
          .catch(() => {});
      });
    }

    const popin = document.getElementById('deletePopin');
    const open = document.getElementById('deleteAlbum');
    if (popin && open) {
      open.addEventListener('click', (event) => {
        event.preventDefault();
        popin.hidden = false;
      });
      document.getElementById('deleteCancel').addEventListener('click', (event) => {
        event.preventDefault();
        popin.hidden = true;
      });
      document.getElementById('deleteConfirm').addEventListener('click', (event) => {
        event.preventDefault();
        if (readOnly()) return showReadOnly();
        const mode = popin.querySelector('input[name="photo_deletion_mode"]:checked');
        const album = event.currentTarget.dataset.album;
        post('./ws.php?method=batch.delete',
             'category_id=' + encodeURIComponent(album) +
             '&photo_deletion_mode=' + encodeURIComponent(mode ? mode.value : 'no_delete'))
          .then((text) => {
            if (text.trim() !== 'ok') throw new Error(text);
            const parent = facts ? facts.dataset.parent : '0';
            window.location.href = './admin.html?page=cat_list&parent_id=' + encodeURIComponent(parent);
          })
          .catch(() => showReadOnly());
      });
    }
  }

  // ---- configuration ----

  function setupConfiguration() {
    const holder = document.getElementById('orderFilters');
    if (!holder) return;
    const template = holder.querySelector('.order-filter');
    const blank = template ? template.cloneNode(true) : null;
    function refreshChoices() {
      const selects = Array.from(holder.querySelectorAll('select[name="order_by"]'));
      const chosen = selects.map((s) => s.value);
      selects.forEach((select, i) => {
        for (const option of select.options) {
          option.disabled = option.value !== '' && chosen.some((v, j) => j !== i && v === option.value);
        }
      });
    }
    holder.addEventListener('change', refreshChoices);
    holder.addEventListener('click', (event) => {
      const link = event.target.closest('.removeFilter');
      if (!link) return;
      event.preventDefault();
      if (holder.querySelectorAll('.order-filter').length > 1) link.closest('.order-filter').remove();
      refreshChoices();
    });
    const add = document.getElementById('addOrderFilter');
    if (add && blank) {
      add.addEventListener('click', (event) => {
        event.preventDefault();
        const row = blank.cloneNode(true);
        const select = row.querySelector('select');
        select.value = '';
        for (const option of select.options) option.removeAttribute('selected');
        holder.appendChild(row);
        refreshChoices();
      });
    }
    refreshChoices();
    const size = document.getElementById('maxFileSize');
    if (size) {
      size.addEventListener('input', () => {
        const cleaned = size.value.replace(/[^0-9.]/g, '');
        if (cleaned !== size.value) size.value = cleaned;
      });
    }
  }

  // ---- album choosers of the upload pages ----

  // Fills `select` with the albums that `keep` accepts (all by default) and
  // chooses the first of its preset values.
  function fillAlbumSelect(select, keep = () => true) {
    const wanted = presetValues(select);
    return getJson('./ws.php?format=json&method=categories.getAdminList').then((reply) => {
      const albums = (reply.result && reply.result.categories) || [];
      for (const album of albums.filter(keep)) {
        const option = document.createElement('option');
        option.value = album.id;
        option.textContent = album.fullname;
        select.appendChild(option);
      }
      if (wanted.length) select.value = String(wanted[0]);
    });
  }

  // The album summaries after a run of imports.
  // `before`: lines said ahead of the albums' new counts.
  function completeImports(albumIds, imageIds, summaryBox, before = []) {
    if (!albumIds.length) {
      setBox(summaryBox, 'infos', before);
      return Promise.resolve();
    }
    return getJson('./ws.php?format=json&method=upload.complete&id=' + albumIds.join(',') +
                   '&ids=' + imageIds.join(','))
      .then((reply) => {
        const holder = document.getElementById('summaryLabel');
        const label = (holder && holder.textContent) || '%s %d';
        const lines = (reply.result || []).map((album) => format(label, [album.label, album.nb_photos]));
        setBox(summaryBox, 'infos', before.concat(lines));
      });
  }

  // ---- add photos ----

  function setupAddPhotos() {
    const form = document.getElementById('uploadForm');
    if (!form || form.style.display === 'none') return;
    const select = document.getElementById('albumSelect');
    const input = document.getElementById('fileInput');
    const list = document.getElementById('uploadList');
    const errors = document.getElementById('uploadErrors');
    const summary = document.getElementById('uploadSummary');
    const maxBytes = (parseFloat(form.dataset.maxFileSize) || 200) * 1024 * 1024;
    let chosen = [];
    const hint = document.getElementById('maxSizeHint');
    if (hint) hint.textContent = form.dataset.maxFileSize;
    fillAlbumSelect(select).catch(() => {});

    function showChosen() {
      list.replaceChildren();
      for (const file of chosen) {
        const item = document.createElement('li');
        item.textContent = file.name;
        item.dataset.name = file.name;
        list.appendChild(item);
        file.item = item;
      }
    }
    // An uploaded file's line gets its thumbnail and the Edit link of its
    // photo box.
    function showUploaded(item, result) {
      const src = String(result.src || '');
      const link = document.createElement('a');
      link.className = 'uploaded-edit';
      link.href = './admin.html?page=photo&photo=' + encodeURIComponent(result.image_id);
      link.title = item.dataset.name;
      if (src) {
        const image = document.createElement('img');
        image.className = 'uploaded-thumb';
        image.src = src.startsWith('./') ? src : './' + src;
        image.alt = '';
        link.appendChild(image);
      }
      link.appendChild(document.createTextNode(form.dataset.editText || 'Edit'));
      item.append(' ', link);
    }
    input.addEventListener('change', () => {
      chosen = Array.from(input.files);
      showChosen();
    });
    list.addEventListener('dragover', (event) => event.preventDefault());
    list.addEventListener('drop', (event) => {
      event.preventDefault();
      chosen = chosen.concat(Array.from(event.dataTransfer.files));
      showChosen();
    });

    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (readOnly()) return showReadOnly();
      const album = select.value;
      if (!album || !chosen.length) return;
      const failures = [];
      const imageIds = [];
      const files = chosen.slice();
      const button = document.getElementById('startUpload');
      button.disabled = true;
      setBox(errors, 'errors', []);
      setBox(summary, 'infos', []);
      let chain = Promise.resolve();
      for (const file of files) {
        chain = chain.then(() => {
          if (file.size > maxBytes) {
            file.item.classList.add('failed');
            failures.push(file.name + ': ' + Math.round(file.size / 1048576) + ' MB > ' + form.dataset.maxFileSize + ' MB');
            return;
          }
          const data = new FormData();
          data.append('lastModified', String(file.lastModified));
          data.append('file', file, file.name);
          return fetch('./upload.html?category=' + encodeURIComponent(album), {
            method: 'POST', credentials: 'same-origin', body: data,
          })
            .then((r) => r.text())
            .then((text) => {
              let reply;
              try {
                reply = JSON.parse(text);
              } catch (e) {
                // The host's own refusal of the upload is plain text.
                reply = {stat: 'error', message: text.trim()};
              }
              if (reply.stat === 'ok') {
                file.item.classList.add('done');
                imageIds.push(reply.result.image_id);
                showUploaded(file.item, reply.result);
              } else {
                file.item.classList.add('failed');
                failures.push((reply.file || file.name) + ': ' + withCause(reply));
              }
            })
            .catch((e) => {
              file.item.classList.add('failed');
              failures.push(file.name + ': ' + e.message);
            });
        });
      }
      chain
        .then(() => completeImports(imageIds.length ? [album] : [], imageIds, summary))
        .catch(() => {})
        .finally(() => {
          setBox(errors, 'errors', failures);
          button.disabled = false;
          chosen = [];
          input.value = '';
          body.dataset.uploadDone = String(Number(body.dataset.uploadDone || 0) + 1);
        });
    });
  }

  // ---- folder import ----

  function setupFolderImport() {
    const browser = document.getElementById('folderBrowser');
    if (!browser) return;
    const rows = document.getElementById('folderRows');
    const current = document.getElementById('browserCurrent');
    const info = document.getElementById('browserInfo');
    const folders = document.getElementById('browserFolders');
    const pathInput = document.getElementById('browserPath');
    const errors = document.getElementById('importErrors');
    const summary = document.getElementById('importSummary');
    let level = null;
    let browseRun = 0;  // raised per request: only the latest one's reply is shown
    let shownPath = '';  // what a reply last wrote into the path field

    // focusList: the person opened a folder of the list, whose links are
    // about to be replaced, or went up to where the Up button turns off:
    // the focus goes to the new list (its first folder), not to the body.
    function browse(path, focusList = false) {
      const run = ++browseRun;
      return getJson('./admin.html?page=folder&browse=' + encodeURIComponent(path))
        .then((reply) => {
          // A slower reply to an earlier request (the home folder asked for
          // on load, a double click) must not undo the folder chosen since.
          if (run !== browseRun) return;
          if (reply.stat !== 'ok') {
            setBox(errors, 'errors', [reply.path + ': ?']);
            return;
          }
          setBox(errors, 'errors', []);
          level = reply;
          current.textContent = reply.path;
          // A path being typed stays until it is sent.
          if (pathInput.value === shownPath || pathInput.value.trim() === path) pathInput.value = reply.path;
          shownPath = reply.path;
          info.textContent = format(labelText('mediaCountLabel'), [reply.media, browser.dataset.types || '']);
          folders.replaceChildren();
          for (const name of reply.folders) {
            const item = document.createElement('li');
            const link = document.createElement('a');
            link.href = '#';
            link.textContent = name;
            link.dataset.name = name;
            item.appendChild(link);
            folders.appendChild(item);
          }
          document.getElementById('browserUp').disabled = !reply.parent;
          if (focusList === true || (focusList === 'lost' && !reply.parent)) {
            (folders.querySelector('a') || folders).focus();
          }
        });
    }
    function join(folder, name) {
      return folder === '/' ? '/' + name : folder + '/' + name;
    }
    folders.addEventListener('click', (event) => {
      const link = event.target.closest('a[data-name]');
      if (!link || !level) return;
      event.preventDefault();
      browse(join(level.path, link.dataset.name), true);
    });
    document.getElementById('browserUp').addEventListener('click', () => {
      if (level && level.parent) browse(level.parent, 'lost');
    });
    document.getElementById('browserPathForm').addEventListener('submit', (event) => {
      event.preventDefault();
      browse(pathInput.value.trim());
    });

    function labelText(id) {
      const holder = document.getElementById(id);
      return holder ? holder.textContent : '%s %d';
    }
    function rowName(row) {
      return row.querySelector('.folder-name').textContent.trim();
    }
    function rowsOf() {
      return Array.from(rows.querySelectorAll('tr.folder-row'));
    }
    function rowParts(row) {
      return {
        state: row.querySelector('span.state'),
        uploaded: row.querySelector('span.uploaded'),
        pending: row.querySelector('span.pending'),
        bar: row.querySelector('progress'),
      };
    }

    document.getElementById('addFolder').addEventListener('click', () => {
      if (!level) return;
      const dir = level.path;
      if (rowsOf().some((row) => rowParts(row).bar.getAttribute('dir0') === dir && rowParts(row).state.getAttribute('catid') === '0')) return;
      getJson('./admin.html?page=folder&folder=' + encodeURIComponent(dir)).then((reply) => {
        const scratch = document.createElement('tbody');
        scratch.innerHTML = reply.files[0];
        const row = scratch.firstElementChild;
        // A folder imported before comes as its album's row: that row is
        // imported again, and gets only the files its album lacks.
        const known = document.getElementById(row.id);
        if (known) {
          delete known.dataset.done;
          setBox(summary, 'infos', [format(labelText('importedBeforeLabel'), [rowName(known)])]);
          known.scrollIntoView({ block: 'nearest' });
          return;
        }
        rows.appendChild(row);
        refreshPending(row);
      });
    });
    rows.addEventListener('click', (event) => {
      const link = event.target.closest('a.remove-folder');
      if (!link) return;
      event.preventDefault();
      const row = document.getElementById(link.dataset.row);
      if (row && rowParts(row).state.getAttribute('catid') === '0') row.remove();
    });

    // The counts of the rows of albums imported before.
    function refreshPending(row) {
      const parts = rowParts(row);
      const id = parts.state.getAttribute('catid');
      if (!id || id === '0') return Promise.resolve();
      return getJson('./ws.php?format=json&method=upload.pending&id=' + encodeURIComponent(id))
        .then((reply) => {
          if (reply.stat !== 'ok') return;
          const r = reply.result;
          parts.uploaded.textContent = r.uploaded;
          parts.pending.textContent = String(r.pending);
          parts.state.setAttribute('state', r.state);
          parts.bar.setAttribute('sizes', r.sizes);
          parts.bar.max = 1;
          parts.bar.value = r.state === 'ok' ? 1 : 0;
        })
        .catch(() => {});
    }
    for (const row of rowsOf()) refreshPending(row);

    const start = document.getElementById('startImport');
    start.addEventListener('click', () => {
      if (readOnly()) return showReadOnly();
      const chosen = rowsOf().filter((row) => row.dataset.done !== '1');
      if (!chosen.length) return;
      start.disabled = true;
      setBox(errors, 'errors', []);
      setBox(summary, 'infos', []);
      const fields = chosen.map((row) => {
        const parts = rowParts(row);
        return 'ids=' + encodeURIComponent(parts.state.getAttribute('catid') || '0') +
               '&files=' + encodeURIComponent(parts.bar.getAttribute('dir0'));
      });
      const failures = [];
      const newFiles = new Map();  // row -> files imported into its album
      const albumIds = [];
      const imageIds = [];
      post('./admin.html?page=folder', fields.join('&'))
        .then((text) => {
          const reply = JSON.parse(text);
          const files = reply.files || [];
          // Each file goes to the row of its folder. The queue holds the
          // files in the order they were chosen, each numbered for the
          // library, which adds their rows in that order.
          const byRow = new Map();
          const queue = [];
          for (const file of files) {
            const slash = file.filename.lastIndexOf('/');
            const folder = slash <= 0 ? '/' : file.filename.slice(0, slash);
            const row = chosen.find((r) => rowParts(r).bar.getAttribute('dir0') === folder);
            if (!row) continue;
            if (!byRow.has(row)) byRow.set(row, []);
            byRow.get(row).push(file);
            queue.push({ file, row });
            rowParts(row).state.setAttribute('catid', file.cat_id);
          }
          for (const row of chosen) {
            const parts = rowParts(row);
            const list = byRow.get(row) || [];
            parts.bar.max = Math.max(list.length, 1);
            parts.bar.value = list.length ? 0 : 1;
            parts.uploaded.textContent = '0';
            parts.pending.textContent = String(list.length);
            parts.state.setAttribute('state', list.length ? 'importing' : 'ok');
          }
          for (const row of chosen) newFiles.set(row, 0);
          // As many uploads in flight as the library asks for.
          const inFlight = Math.max(1, parseInt(reply.in_flight, 10) || 1);
          const batch = Date.now().toString(36) + Math.random().toString(36).slice(2);
          const added = [];  // image id and album of each file, by its place
          const doneOf = new Map();
          const upload = (seq) => {
            const { file, row } = queue[seq];
            const parts = rowParts(row);
            return post('./upload.html?category=' + encodeURIComponent(file.cat_id) +
                        '&batch=' + batch + '&seq=' + seq +
                        '&file=' + encodeURIComponent(file.filename), '')
              .then((answer) => {
                const result = JSON.parse(answer);
                if (result.stat === 'ok') {
                  newFiles.set(row, newFiles.get(row) + 1);
                  added[seq] = [result.result.image_id, file.cat_id];
                } else {
                  failures.push((result.file || file.filename) + ': ' + withCause(result));
                }
              })
              .catch((e) => failures.push(file.filename + ': ' + e.message))
              .then(() => {
                const done = (doneOf.get(row) || 0) + 1;
                doneOf.set(row, done);
                parts.bar.value = done;
                parts.uploaded.textContent = String(done);
                if (done === byRow.get(row).length) parts.state.setAttribute('state', 'ok');
              });
          };
          let next = 0;
          const lane = () => (next < queue.length ? upload(next++).then(lane) : Promise.resolve());
          const lanes = [];
          for (let i = 0; i < inFlight; ++i) lanes.push(lane());
          return Promise.all(lanes).then(() => {
            for (const entry of added) {
              if (!entry) continue;
              imageIds.push(entry[0]);
              if (!albumIds.includes(entry[1])) albumIds.push(entry[1]);
            }
          });
        })
        .then(() => completeImports(albumIds, imageIds, summary, Array.from(newFiles, ([row, count]) =>
          (count ? format(labelText('newFilesLabel'), [rowName(row), count])
                 : format(labelText('nothingNewLabel'), [rowName(row)])))))
        .catch((e) => failures.push(e.message))
        .finally(() => {
          for (const row of chosen) {
            row.dataset.done = '1';
            // An ended import cannot be cancelled any more.
            const cancel = row.querySelector('a.remove-folder');
            if (cancel) cancel.remove();
          }
          setBox(errors, 'errors', failures);
          start.disabled = false;
          body.dataset.importDone = String(Number(body.dataset.importDone || 0) + 1);
        });
    });

    browse('');
  }

  // ---- the photo box over the page ----

  // Every thumbnail's Edit link (album pages, batch manager, uploaded files)
  // opens the photo's properties and cover editor in a box over the page;
  // the box's own tabs and saves stay inside it, and closing it shows the
  // page again as it was.
  const kBoxLinks = 'a.edit-link, a.photo-edit, a.unit-edit, a.uploaded-edit';

  function closePhotoBox() {
    const overlay = document.getElementById('photoBoxOverlay');
    if (!overlay) return false;
    overlay.remove();
    document.removeEventListener('keydown', closeOnEscape);
    const opener = overlay.opener;
    if (opener && document.contains(opener)) opener.focus();
    return true;
  }

  function closeOnEscape(event) {
    if (event.key === 'Escape') closePhotoBox();
  }

  function openPhotoBox(url, opener) {
    closePhotoBox();
    const overlay = document.createElement('div');
    overlay.id = 'photoBoxOverlay';
    overlay.className = 'photo-box-overlay';
    overlay.opener = opener || null;
    const dialog = document.createElement('div');
    dialog.className = 'photo-box-dialog';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-label', (opener && opener.title) || 'Edit');
    const close = document.createElement('button');
    close.type = 'button';
    close.id = 'photoBoxClose';
    close.className = 'photo-box-close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    close.addEventListener('click', closePhotoBox);
    const frame = document.createElement('iframe');
    frame.id = 'photoBoxFrame';
    frame.className = 'photo-box-frame';
    frame.title = dialog.getAttribute('aria-label');
    frame.src = url;
    // Escape inside the box closes it too (the box is of this origin).
    frame.addEventListener('load', () => {
      try {
        frame.contentDocument.addEventListener('keydown', closeOnEscape);
      } catch (e) { /* not of this origin: the button still closes */ }
    });
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closePhotoBox();
    });
    dialog.append(close, frame);
    overlay.appendChild(dialog);
    document.body.appendChild(overlay);
    document.addEventListener('keydown', closeOnEscape);
    close.focus();
  }

  function setupPhotoBox() {
    document.addEventListener('click', (event) => {
      const link = event.target.closest(kBoxLinks);
      if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      openPhotoBox(link.href, link);
    });
  }

  window.GalleryAdmin = {
    readOnly, showReadOnly, getText, getJson, post, presetValues,
    makeSortable, openPhotoBox, closePhotoBox,
  };

  document.addEventListener('DOMContentLoaded', () => {
    guardForms();
    loadStorage();
    setupAlbumList();
    setupImageOrder();
    setupAlbumProperties();
    setupConfiguration();
    setupAddPhotos();
    setupFolderImport();
    setupPhotoBox();
  });
})();
