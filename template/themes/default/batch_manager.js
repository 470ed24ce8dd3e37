// Scripts of the batch manager: the filter list (add and remove filters, the
// album and tag selectors, the range sliders fetched from the web service),
// the selection of thumbnails, the action form that posts the chosen action
// to the web service, and the tag pickers of the unit view.
'use strict';

(function () {
  const body = document.body;
  // The read-only flag and the requests are those of site.js, the read-only
  // box and the reading of a selector's preset values those of admin.js:
  // every batch page loads both first.
  const { readOnly, fetchText, fetchJson, postText } = window.GalleryPage;
  const { showReadOnly, presetValues } = window.GalleryAdmin;

  // A form body; commas stay as they are, since the id lists of the web
  // service are read as posted.
  function formBody(fields) {
    const encode = (text) => encodeURIComponent(String(text)).replace(/%2C/gi, ',');
    return fields.map(([name, value]) => encode(name) + '=' + encode(value)).join('&');
  }

  function post(url, fields) {
    return postText(url, formBody(fields));
  }

  // ---- album selectors ----

  // A list of the web service, asked for once per page: `method`'s reply
  // holds it under result[field]; a failed request gives an empty list.
  const lists = new Map();
  function adminList(method, field) {
    if (!lists.has(method)) {
      lists.set(method, fetchJson('./ws.php?method=' + method)
        .then((reply) => (reply && reply.result && reply.result[field]) || [])
        .catch(() => []));
    }
    return lists.get(method);
  }

  const albums = () => adminList('categories.getAdminList', 'categories');

  function fillAlbumSelects() {
    const selects = document.querySelectorAll('select.albumSelect');
    if (!selects.length) return;
    albums().then((list) => {
      for (const select of selects) {
        // The filter's album list is one text; its first id is the choice.
        const preset = presetValues(select).join(',').split(',').filter(Boolean);
        select.replaceChildren();
        for (const album of list) {
          const option = document.createElement('option');
          option.value = album.id;
          option.textContent = album.fullname || album.name;
          if (preset.includes(String(album.id))) option.selected = true;
          select.appendChild(option);
        }
      }
    });
  }

  // ---- tag pickers ----

  const tags = () => adminList('tags.getAdminList', 'tags');

  function tagOption(value, name, selected) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = name;
    option.selected = selected;
    return option;
  }

  // A multiple select of the tags (values "~~id~~"); with data-create="1" a
  // text field beside it adds a new tag by its name, created when posted.
  function setUpTagPicker(select) {
    const preset = presetValues(select);
    const chosen = new Set(preset.map((item) => String(item.id)));
    tags().then((list) => {
      // What was typed or chosen while the list was on its way stays chosen.
      const picked = Array.from(select.options).filter((o) => o.selected);
      select.replaceChildren();
      for (const tag of list) {
        const value = '~~' + tag.id + '~~';
        const kept = picked.some((o) => o.value === value);
        select.appendChild(tagOption(value, tag.name, kept || chosen.has(value)));
      }
      for (const option of picked) {
        if (!select.querySelector(`option[value="${CSS.escape(option.value)}"]`)) {
          select.appendChild(option);
        }
      }
      // A pre-selected tag the list lacks keeps its place.
      for (const item of preset) {
        if (!select.querySelector(`option[value="${CSS.escape(String(item.id))}"]`)) {
          select.appendChild(tagOption(String(item.id), item.name, true));
        }
      }
      select.size = Math.min(Math.max(select.options.length, 2), 6);
    });
    if (select.dataset.create !== '1') return;
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'newTag';
    input.placeholder = body.dataset.newTag || 'New tag';
    input.setAttribute('aria-label', input.placeholder);
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'addTag';
    add.textContent = '+';
    add.setAttribute('aria-label', input.placeholder);
    const addTyped = () => {
      const name = input.value.trim();
      if (!name) return;
      const existing = Array.from(select.options).find(
        (o) => o.textContent.toLowerCase() === name.toLowerCase());
      if (existing) {
        existing.selected = true;
      } else {
        select.appendChild(tagOption(name, name, true));
      }
      input.value = '';
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        addTyped();
      }
    });
    add.addEventListener('click', addTyped);
    select.after(input, add);
  }

  function selectedValues(select) {
    return select ? Array.from(select.selectedOptions).map((o) => o.value) : [];
  }

  // ---- the filter list ----

  function setUpFilters() {
    const list = document.getElementById('filterList');
    if (!list) return;
    const addFilter = document.getElementById('addFilter');
    const show = (item, on) => {
      item.style.display = on ? '' : 'none';
      const box = item.querySelector('.useFilterCheckbox');
      if (box) box.checked = on;
      const option = addFilter && addFilter.querySelector(`option[value="${item.id}"]`);
      if (option) option.disabled = on;
    };
    for (const item of list.querySelectorAll('.filter-item')) {
      const option = addFilter && addFilter.querySelector(`option[value="${item.id}"]`);
      if (option) option.disabled = item.style.display !== 'none';
      const remove = item.querySelector('.removeFilter');
      if (remove) {
        remove.addEventListener('click', (event) => {
          event.preventDefault();
          show(item, false);
        });
      }
    }
    if (addFilter) {
      addFilter.addEventListener('change', () => {
        const item = document.getElementById(addFilter.value);
        if (item) show(item, true);
        addFilter.value = '';
      });
    }
    const removeAll = document.getElementById('removeFilters');
    if (removeAll) {
      removeAll.addEventListener('click', (event) => {
        event.preventDefault();
        for (const item of list.querySelectorAll('.filter-item')) show(item, false);
      });
    }
    const caddie = document.getElementById('empty_caddie');
    if (caddie) {
      caddie.addEventListener('click', (event) => {
        event.preventDefault();
        if (readOnly()) return showReadOnly();
        fetchText('./ws.php?method=empty_caddie').then(() => reloadSet());
      });
    }
    const orphans = document.getElementById('delete_orphans');
    if (orphans) {
      orphans.addEventListener('click', (event) => {
        event.preventDefault();
        if (readOnly()) return showReadOnly();
        if (!window.confirm(texts().confirm)) return;
        fetchText('./ws.php?method=delete_orphans').then(() => reloadSet());
      });
    }
  }

  function loadSliders() {
    if (!document.getElementById('s_dimension')) return;
    fetchJson('./ws.php?method=batch.slider').then((reply) => {
      if (!reply || reply.stat !== 'ok') return;
      const r = reply.result;
      const blocks = [
        ['s_dimension', r.slider_dimension], ['s_filesize', r.slider_filesize],
        ['s_postdate', r.slider_postdate], ['s_createdate', r.slider_createdate],
      ];
      for (const [id, html] of blocks) {
        const slot = document.getElementById(id);
        if (slot) slot.innerHTML = html || '';
      }
      if (window.RangeSlider) window.RangeSlider.attachAll(document, r.slider_josn);
      body.dataset.slidersReady = '1';
    }).catch(() => { body.dataset.slidersReady = 'failed'; });
  }

  // ---- selection ----

  function texts() {
    const data = (document.getElementById('batchData') || {}).dataset || {};
    return {
      none: data.noneSelected || 'No photo selected, %d photos in current set',
      one: data.oneSelected || 'One photo selected',
      some: data.someSelected || '%d photos selected',
      all: data.allSelected || 'All %d photos are selected',
      confirm: data.confirm || 'Are you sure?',
      needSelection: data.needSelection || 'Select at least one photo',
      failed: data.failed || 'The action failed',
      doneOne: data.doneOne || '%s: done for one photo.',
      doneSome: data.doneSome || '%s: done for %d photos.',
      inSet: Number(data.nbThumbsSet || 0),
    };
  }

  function selectionBoxes() {
    return Array.from(document.querySelectorAll('#galley input[name="selection"]'));
  }

  function wholeSet() {
    const box = document.getElementById('setSelected');
    return Boolean(box && box.checked);
  }

  function selectedIds() {
    if (wholeSet()) {
      const all = document.getElementById('element_ids');
      return all ? all.value.split(',').filter(Boolean) : [];
    }
    return selectionBoxes().filter((b) => b.checked).map((b) => b.value);
  }

  function updateSelection() {
    const t = texts();
    for (const box of selectionBoxes()) {
      const item = box.closest('li');
      if (item) item.classList.toggle('thumbSelected', box.checked);
    }
    const n = selectedIds().length;
    const message = document.getElementById('selectedMessage');
    if (message) {
      let text;
      if (wholeSet()) text = t.all.replace('%d', String(n));
      else if (n === 0) text = t.none.replace('%d', String(t.inSet));
      else if (n === 1) text = t.one;
      else text = t.some.replace('%d', String(n));
      message.textContent = text;
    }
    const permit = document.getElementById('permitAction');
    const forbid = document.getElementById('forbidAction');
    if (permit) permit.hidden = n === 0;
    if (forbid) forbid.hidden = n !== 0;
    const details = document.getElementById('applyOnDetails');
    if (details) details.textContent = n ? `(${n})` : '';
  }

  function setUpSelection() {
    const galley = document.getElementById('galley');
    if (!galley || !document.getElementById('batchForm')) return;
    const setBox = document.getElementById('setSelected');
    galley.addEventListener('change', (event) => {
      if (event.target.name === 'selection') {
        if (setBox) setBox.checked = false;
        updateSelection();
      }
    });
    const mark = (how) => (event) => {
      event.preventDefault();
      if (setBox) setBox.checked = false;
      for (const box of selectionBoxes()) box.checked = how(box);
      updateSelection();
    };
    const link = (id, handler) => {
      const a = document.getElementById(id);
      if (a) a.addEventListener('click', handler);
    };
    link('selectAll', mark(() => true));
    link('selectNone', mark(() => false));
    link('selectInvert', mark((box) => !box.checked));
    link('selectSet', (event) => {
      event.preventDefault();
      for (const box of selectionBoxes()) box.checked = true;
      if (setBox) setBox.checked = true;
      updateSelection();
    });
    updateSelection();
  }

  // ---- actions ----

  // The page again, by the address it was shown at: an entry link gives its
  // set again, the address a filter was posted to the stored filter. The
  // outcome is said on the page that comes (kept for it in this tab).
  const kOutcomeKey = 'batchManagerOutcome';

  function reloadSet(outcome) {
    try {
      sessionStorage.setItem(kOutcomeKey, outcome);
    } catch (e) {
      // No storage: the page comes without the word.
    }
    window.location.assign(window.location.href);
  }

  function showOutcome() {
    let outcome = null;
    try {
      outcome = sessionStorage.getItem(kOutcomeKey);
      sessionStorage.removeItem(kOutcomeKey);
    } catch (e) {
      return;
    }
    const slot = document.getElementById('batch_infos');
    if (!outcome || !slot) return;
    const box = document.createElement('div');
    box.className = 'infos';
    box.id = 'batchOutcome';
    box.setAttribute('role', 'status');
    const list = document.createElement('ul');
    const item = document.createElement('li');
    item.textContent = outcome;
    list.appendChild(item);
    box.appendChild(list);
    slot.prepend(box);
  }

  function setUpActions() {
    const choose = document.getElementById('selectAction');
    if (!choose) return;
    const apply = document.getElementById('applyAction');
    const block = document.getElementById('applyActionBlock');
    const status = document.getElementById('actionStatus');
    const form = document.getElementById('batchForm');
    const panelOf = (action) => document.getElementById(
      'action_' + (action === 'move' ? 'associate' : action));

    choose.addEventListener('change', () => {
      for (const panel of document.querySelectorAll('.bulkAction')) panel.hidden = true;
      const action = choose.value;
      const panel = panelOf(action);
      if (panel) panel.hidden = false;
      if (block) block.hidden = action === '-1';
      if (action === 'dissociate') fillAssociated();
    });

    function fillAssociated() {
      const select = form.querySelector('select[name="dissociate"]');
      if (!select) return;
      post('./ws.php', [['method', 'categories.associated'], ['photos', selectedIds().join(',')]])
        .then((text) => JSON.parse(text))
        .then((reply) => {
          if (!reply || reply.stat !== 'ok') return;  // the same albums as before
          select.replaceChildren();
          for (const album of reply.result) {
            const option = document.createElement('option');
            option.value = album.id;
            option.textContent = album.name;
            select.appendChild(option);
          }
        })
        .catch(() => {});
    }

    apply.addEventListener('click', () => {
      if (readOnly()) return showReadOnly();
      const t = texts();
      const action = choose.value;
      const photos = selectedIds();
      if (!photos.length) {
        status.textContent = t.needSelection;
        return;
      }
      const fields = [['photos', photos.join(',')]];
      const field = (name) => form.querySelector(`[name="${name}"]`);
      switch (action) {
        case 'delete':
          if (!field('confirm_deletion').checked) {
            status.textContent = t.confirm;
            return;
          }
          break;
        case 'associate':
        case 'move':
          fields.push(['associate', field('associate').value]);
          break;
        case 'dissociate':
          fields.push(['dissociate', field('dissociate').value]);
          break;
        case 'add_tags':
        case 'del_tags':
          for (const value of selectedValues(field(action))) fields.push([action, value]);
          break;
        case 'author':
        case 'title':
          fields.push([action, field(action).value]);
          if (field('remove_' + action).checked) fields.push(['remove_' + action, 'on']);
          break;
        case 'add_to_caddie':
          break;
        default:
          return;
      }
      apply.disabled = true;
      status.textContent = '';
      post('./ws.php?method=batch.' + action, fields)
        .then((text) => {
          if (text.trim() === 'ok') {
            const name = choose.selectedOptions.length ? choose.selectedOptions[0].textContent.trim() : action;
            const done = photos.length === 1 ? t.doneOne : t.doneSome.replace('%d', String(photos.length));
            reloadSet(done.replace('%s', name));
          } else {
            status.textContent = t.failed;
            apply.disabled = false;
          }
        })
        .catch(() => {
          status.textContent = t.failed;
          apply.disabled = false;
        });
    });
  }

  function start() {
    showOutcome();
    setUpFilters();
    fillAlbumSelects();
    for (const select of document.querySelectorAll('select.tagSelect')) setUpTagPicker(select);
    loadSliders();
    setUpSelection();
    setUpActions();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
