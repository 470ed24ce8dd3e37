// Double range slider of the default theme: two thumbs on one track pick a
// minimum and a maximum among a list of values (numbers, or texts such as
// "2024-05-31" dates, compared as numbers when both sides are numbers).
// Plain script, no framework; shared by the search page and the batch manager.
//
// The markup is the page's own, one block per slider:
//
//   <div data-slider="createdates">
//     <span class="slider-info">%s - %s</span>       label with two format marks
//     <a href="#" data-min="A" data-max="B">Reset</a>  preset links (any number)
//     <div class="slider-slider"></div>                 the slider is built in here
//     <input type="hidden" name="..._min" data-role="min" value="...">
//     <input type="hidden" name="..._max" data-role="max" value="...">
//   </div>
//
// The hidden inputs marked data-role "min" and "max" receive the chosen
// values (without the marks, the block's first two hidden inputs do), so a
// form posts them as they stand. The label's format marks (%d, %s, %.Nf) are
// filled with the chosen minimum and maximum.
//
//   RangeSlider.attach(block, { values: [...], selected: { min, max }, text })
//   RangeSlider.attachAll(container, { createdates: {...}, postdates: {...} })
//
// attachAll attaches every [data-slider] block inside the container whose
// name has an entry in the map. A block fires a bubbling "rangechange" event
// with detail { min, max } after each change by the person.
'use strict';

(function (global) {
  function isNumberText(value) {
    if (typeof value === 'number') return Number.isFinite(value);
    return typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value));
  }

  // < 0, 0 or > 0 as a is below, equal to or above b.
  function compare(a, b) {
    if (isNumberText(a) && isNumberText(b)) return Number(a) - Number(b);
    const x = String(a);
    const y = String(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }

  // The index of the first value at or above the given one (the last index
  // when every value is below it).
  function lowIndex(values, wanted) {
    for (let i = 0; i < values.length; i++) {
      if (compare(values[i], wanted) >= 0) return i;
    }
    return values.length - 1;
  }

  // The index of the last value at or below the given one (0 when every
  // value is above it).
  function highIndex(values, wanted) {
    for (let i = values.length - 1; i >= 0; i--) {
      if (compare(values[i], wanted) <= 0) return i;
    }
    return 0;
  }

  function formatMark(mark, value) {
    if (value === undefined || value === null) return '';
    if (mark === '%s') return String(value);
    if (!isNumberText(value)) return String(value);
    if (mark === '%d') return String(Math.round(Number(value)));
    const digits = /^%\.(\d+)f$/.exec(mark);
    return digits ? Number(value).toFixed(Number(digits[1])) : String(value);
  }

  // The label with its first format mark filled by min and its second by max.
  function formatLabel(pattern, min, max) {
    let n = 0;
    return String(pattern).replace(/%(?:\.\d+f|d|s)/g, (mark) => {
      n += 1;
      if (n === 1) return formatMark(mark, min);
      if (n === 2) return formatMark(mark, max);
      return mark;
    });
  }

  function hiddenInputs(block) {
    let min = block.querySelector('input[type="hidden"][data-role="min"]');
    let max = block.querySelector('input[type="hidden"][data-role="max"]');
    if (!min || !max) {
      const hidden = block.querySelectorAll('input[type="hidden"]');
      min = min || hidden[0] || null;
      max = max || hidden[1] || null;
    }
    return { min, max };
  }

  function makeThumb(className, last) {
    const input = document.createElement('input');
    input.type = 'range';
    input.className = className;
    input.min = '0';
    input.max = String(last);
    input.step = '1';
    return input;
  }

  function attach(block, setup) {
    if (!block || !setup) return null;
    const values = Array.isArray(setup.values) ? setup.values.slice() : [];
    const selected = setup.selected || {};
    const pattern = setup.text !== undefined ? String(setup.text) : '';
    const info = block.querySelector('.slider-info');
    const host = block.querySelector('.slider-slider');
    const inputs = hiddenInputs(block);
    if (!host) return null;
    host.textContent = '';
    if (values.length === 0) {
      block.classList.add('range-slider-empty');
      if (info) info.textContent = formatLabel(pattern, selected.min || '', selected.max || '');
      return null;
    }
    block.classList.remove('range-slider-empty');

    const last = values.length - 1;
    const hasMin = selected.min !== undefined && selected.min !== null && selected.min !== '';
    const hasMax = selected.max !== undefined && selected.max !== null && selected.max !== '';
    // The posted texts stay in the hidden inputs as they are until the person
    // moves a thumb, even when they lie outside the listed values.
    let minText = hasMin ? String(selected.min) : String(values[0]);
    let maxText = hasMax ? String(selected.max) : String(values[last]);
    let lo = hasMin ? lowIndex(values, selected.min) : 0;
    let hi = hasMax ? highIndex(values, selected.max) : last;
    if (lo > hi) [lo, hi] = [Math.min(lo, hi), Math.max(lo, hi)];

    const wrap = document.createElement('div');
    wrap.className = 'range-slider';
    const track = document.createElement('div');
    track.className = 'range-slider-track';
    const fill = document.createElement('div');
    fill.className = 'range-slider-fill';
    const low = makeThumb('range-slider-min', last);
    const high = makeThumb('range-slider-max', last);
    const label = info ? info.textContent.trim() : '';
    low.setAttribute('aria-label', (label ? label + ' ' : '') + '(min)');
    high.setAttribute('aria-label', (label ? label + ' ' : '') + '(max)');
    if (last === 0) {
      low.disabled = true;
      high.disabled = true;
    }
    wrap.append(track, fill, low, high);
    host.appendChild(wrap);

    function show() {
      low.value = String(lo);
      high.value = String(hi);
      low.setAttribute('aria-valuetext', minText);
      high.setAttribute('aria-valuetext', maxText);
      const from = last === 0 ? 0 : lo / last;
      const to = last === 0 ? 1 : hi / last;
      fill.style.left = `calc(8px + ${from} * (100% - 16px))`;
      fill.style.width = `calc(${to - from} * (100% - 16px))`;
      // The thumb nearer the far end of the track stays on top, so that two
      // thumbs on one spot can always be pulled apart.
      low.style.zIndex = lo > last / 2 ? '3' : '2';
      high.style.zIndex = lo > last / 2 ? '2' : '3';
      if (inputs.min) inputs.min.value = minText;
      if (inputs.max) inputs.max.value = maxText;
      if (info) info.textContent = formatLabel(pattern, minText, maxText);
    }

    function changed() {
      show();
      block.dispatchEvent(new CustomEvent('rangechange', {
        bubbles: true, detail: { min: minText, max: maxText } }));
    }

    low.addEventListener('input', () => {
      lo = Math.min(Number(low.value), hi);
      minText = String(values[lo]);
      changed();
    });
    high.addEventListener('input', () => {
      hi = Math.max(Number(high.value), lo);
      maxText = String(values[hi]);
      changed();
    });

    // Preset links put their own texts into the inputs (a full range, or a
    // range such as 1 to 1 that no listed value need match exactly).
    block.querySelectorAll('a[data-min][data-max]').forEach((link) => {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        const min = link.getAttribute('data-min');
        const max = link.getAttribute('data-max');
        minText = min;
        maxText = max;
        lo = lowIndex(values, min);
        hi = Math.max(lo, highIndex(values, max));
        changed();
      });
    });

    show();
    const api = {
      get min() { return minText; },
      get max() { return maxText; },
      set(min, max) {
        minText = String(min);
        maxText = String(max);
        lo = lowIndex(values, min);
        hi = Math.max(lo, highIndex(values, max));
        show();
      },
    };
    block.rangeSlider = api;
    return api;
  }

  function attachAll(container, byName) {
    const found = [];
    if (!container || !byName) return found;
    container.querySelectorAll('[data-slider]').forEach((block) => {
      const setup = byName[block.getAttribute('data-slider')];
      if (setup) {
        const slider = attach(block, setup);
        if (slider) found.push(slider);
      }
    });
    return found;
  }

  global.RangeSlider = { attach, attachAll, formatLabel };
})(window);
