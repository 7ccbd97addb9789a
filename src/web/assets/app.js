// The web view's pages: each asks the program's API and builds its content. Names, comments and paths from the
// data are only ever set as text (textContent), never as markup.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
const NUMBER_COLUMNS = new Set([0, 4, 5, 6, 7]);
const SORTABLE_COLUMNS = 9; // the grid's nine; a tenth, the network printers' toner, follows them
const COLORS = ["#2f6f9f", "#d9822b", "#3c9d5d", "#b8433e", "#7b5ea7", "#9a9a9a"];

function el(tag, attrs, text) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) node.setAttribute(name, value);
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function svg(tag, attrs, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attrs || {})) node.setAttribute(name, String(value));
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function content() {
  return document.getElementById("content");
}

function showError(message) {
  content().replaceChildren(el("p", { class: "error" }, message));
}

async function api(path) {
  const response = await fetch(path, { headers: { "X-Requested-With": "pagetally" }, credentials: "same-origin" });
  if (response.status === 401) {
    window.location.assign("/login");
    throw new Error("Нужно войти");
  }
  if (!response.ok) {
    let message = "Ошибка " + response.status;
    try {
      const body = await response.json();
      if (body && body.error) message = body.error;
    } catch (e) { /* the status says enough */ }
    throw new Error(message);
  }
  return response.json();
}

// ---- Принтеры ----

const printersState = { sort: null, descending: false, filter: "" };

function applyFilter(table) {
  const words = printersState.filter.trim().toLowerCase();
  let shown = 0;
  for (const row of table.tBodies[0].rows) {
    const match = !words || row.dataset.search.includes(words);
    row.hidden = !match;
    if (match) shown++;
  }
  const count = document.getElementById("shown-count");
  if (count) count.textContent = "Показано: " + shown + " из " + table.tBodies[0].rows.length;
}

function renderPrinters(data) {
  const box = content();
  const figures = el("div", { class: "figures", id: "figures" });
  for (const f of data.figures) {
    const item = el("span");
    item.append(el("span", {}, f.caption + ": "), el("b", {}, f.value));
    figures.append(item);
  }
  const tools = el("div", { class: "tools" });
  const filter = el("input", { type: "search", id: "filter", placeholder: "Фильтр: компьютер, принтер, комментарий…" });
  filter.value = printersState.filter;
  tools.append(filter, el("span", { id: "shown-count" }));

  const table = el("table", { id: "printers" });
  const headRow = el("tr");
  data.columns.forEach((title, index) => {
    // The nine columns sort as the grid's do; the toner column after them does not.
    if (index >= SORTABLE_COLUMNS) {
      headRow.append(el("th", { "data-column": index, class: "toner" }, title));
      return;
    }
    const th = el("th", { class: "sortable", "data-column": index, title: "Сортировать" }, title);
    if (data.sort === index) th.classList.add(data.descending ? "sorted-desc" : "sorted-asc");
    th.addEventListener("click", () => {
      if (index === 0) {
        printersState.sort = null;
        printersState.descending = false;
      } else if (printersState.sort === index) {
        printersState.descending = !printersState.descending;
      } else {
        printersState.sort = index;
        printersState.descending = false;
      }
      loadPrinters();
    });
    headRow.append(th);
  });
  table.createTHead().append(headRow);
  const body = table.createTBody();
  for (const row of data.rows) {
    const tr = el("tr");
    // As the grid's tooltip: the warning, then a network printer's details.
    const tip = [row.warning, row.details].filter((t) => t).join("\n");
    if (tip) tr.title = tip;
    if (row.warning) tr.classList.add("warned");
    if (row.warningKind === "printer_error") tr.classList.add("printer-error");
    row.cells.forEach((value, index) => {
      const td = el("td", NUMBER_COLUMNS.has(index) ? { class: "number" } : {}, value);
      if (index === 0 && row.warning) td.prepend(el("span", { class: "mark", title: row.warning }, "⚠ "));
      if (index === SORTABLE_COLUMNS) {
        td.classList.add("toner");
        if (row.warningKind === "low_toner") {
          td.classList.add("toner-low");
          td.title = row.warning;
        }
      }
      tr.append(td);
    });
    tr.dataset.search = row.cells.join("\n").toLowerCase();
    body.append(tr);
  }
  filter.addEventListener("input", () => {
    printersState.filter = filter.value;
    applyFilter(table);
  });
  const scroll = el("div", { class: "scroll" });
  scroll.append(table);
  const parts = [figures, tools, scroll];
  if (data.rows.length === 0) parts.push(el("p", { class: "empty" }, "Данных о принтерах нет."));
  box.replaceChildren(...parts);
  applyFilter(table);
}

function loadPrinters() {
  const query = new URLSearchParams();
  if (printersState.sort !== null) {
    query.set("sort", printersState.sort);
    if (printersState.descending) query.set("desc", "1");
  }
  api("/api/printers?" + query).then(renderPrinters, (e) => showError(e.message));
}

// ---- Статистика ----

function isoDay(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
}

function drawChart(bars) {
  const width = 800, height = 320, left = 60, right = 10, top = 10, bottom = 60;
  const chart = svg("svg", { id: "chart-svg", viewBox: `0 0 ${width} ${height}`, role: "img" });
  chart.append(svg("title", {}, "Страниц за период"));
  const count = bars.labels.length;
  const sums = new Array(count).fill(0);
  for (const stack of bars.stacks) stack.values.forEach((v, i) => { sums[i] += Math.max(0, v); });
  const max = Math.max(1, ...sums);
  const plotWidth = width - left - right, plotHeight = height - top - bottom;
  for (let k = 0; k <= 4; k++) {
    const value = Math.round((max * k) / 4);
    const y = top + plotHeight - (plotHeight * value) / max;
    chart.append(svg("line", { x1: left, x2: width - right, y1: y, y2: y, stroke: "#ddd" }));
    chart.append(svg("text", { x: left - 6, y: y + 4, "text-anchor": "end", "font-size": 11, fill: "#444" }, value));
  }
  const slot = count ? plotWidth / count : plotWidth;
  const barWidth = Math.max(1, slot * 0.7);
  const labelEvery = Math.max(1, Math.ceil(count / 16));
  for (let i = 0; i < count; i++) {
    const x = left + slot * i + (slot - barWidth) / 2;
    let base = top + plotHeight;
    bars.stacks.forEach((stack, s) => {
      const v = Math.max(0, stack.values[i] || 0);
      if (!v) return;
      const h = (plotHeight * v) / max;
      base -= h;
      const rect = svg("rect", { class: "bar", x: x, y: base, width: barWidth, height: h, fill: COLORS[s % COLORS.length] });
      rect.append(svg("title", {}, bars.labels[i] + " — " + stack.name + ": " + v));
      chart.append(rect);
    });
    if (i % labelEvery === 0) {
      const lx = x + barWidth / 2, ly = top + plotHeight + 14;
      chart.append(svg("text", { x: lx, y: ly, "font-size": 11, fill: "#444", "text-anchor": "end",
                                 transform: `rotate(-40 ${lx} ${ly})` }, bars.labels[i]));
    }
  }
  chart.append(svg("line", { x1: left, x2: width - right, y1: top + plotHeight, y2: top + plotHeight, stroke: "#888" }));
  const legend = el("div", { class: "legend" });
  bars.stacks.forEach((stack, s) => {
    const item = el("span");
    const swatch = el("span", { class: "swatch" });
    swatch.style.background = COLORS[s % COLORS.length];
    item.append(swatch, document.createTextNode(stack.name));
    legend.append(item);
  });
  const box = el("div", { id: "chart" });
  box.append(chart);
  return [box, legend];
}

function renderStats(data, results) {
  const table = el("table", { id: "stats-table" });
  const head = el("tr");
  head.append(el("th", {}, data.groupTitle), el("th", {}, data.pagesTitle));
  if (data.priced) head.append(el("th", {}, data.costTitle));
  table.createTHead().append(head);
  const body = table.createTBody();
  for (const row of data.rows) {
    const tr = el("tr");
    tr.append(el("td", {}, row.name), el("td", { class: "number" }, row.pages));
    if (data.priced) tr.append(el("td", { class: "number" }, row.cost === null ? "" : row.cost));
    body.append(tr);
  }
  const total = el("tr", { class: "total" });
  total.append(el("td", {}, data.totalTitle), el("td", { class: "number", id: "stats-total" }, data.total));
  if (data.priced) total.append(el("td", { class: "number", id: "stats-cost" }, data.cost));
  body.append(total);
  const parts = [];
  if (data.rows.length === 0) parts.push(el("p", { class: "empty" }, "За этот период записей нет."));
  else parts.push(...drawChart(data.bars));
  const scroll = el("div", { class: "scroll" });
  scroll.append(table);
  parts.push(scroll);
  if (data.unpricedText) parts.push(el("p", { class: "empty" }, data.unpricedText));
  results.replaceChildren(...parts);
}

function showStats() {
  const today = new Date();
  const form = el("form", { class: "tools", id: "stats-form" });
  const from = el("input", { type: "date", id: "from", required: "" });
  const to = el("input", { type: "date", id: "to", required: "" });
  from.value = isoDay(new Date(today.getFullYear(), today.getMonth(), 1));
  to.value = isoDay(today);
  const by = el("select", { id: "by" });
  for (const [value, title] of [["printer", "по принтерам"], ["computer", "по компьютерам"],
                                ["kind", "по моделям"], ["department", "по отделам"]])
    by.append(el("option", { value: value }, title));
  const labelFrom = el("label", { for: "from" }, "с");
  const labelTo = el("label", { for: "to" }, "по");
  form.append(labelFrom, from, labelTo, to, by, el("button", { type: "submit", id: "show-stats" }, "Показать"));
  const results = el("div", { id: "stats-results" });
  content().replaceChildren(form, results);
  const run = () => {
    results.replaceChildren(el("p", { class: "loading" }, "Загрузка…"));
    const query = new URLSearchParams({ from: from.value, to: to.value, by: by.value });
    api("/api/stats?" + query).then((data) => renderStats(data, results),
      (e) => results.replaceChildren(el("p", { class: "error" }, e.message)));
  };
  form.addEventListener("submit", (event) => { event.preventDefault(); run(); });
  run();
}

// ---- Предупреждения ----

function showWarnings() {
  api("/api/warnings").then((warnings) => {
    if (warnings.length === 0) {
      content().replaceChildren(el("p", { class: "empty" }, "Предупреждений нет."));
      return;
    }
    const list = el("ul", { class: "warnings", id: "warnings" });
    for (const w of warnings) list.append(el("li", {}, w.line));
    content().replaceChildren(list);
  }, (e) => showError(e.message));
}

// ---- Журнал замен ----

function showJournal() {
  api("/api/journal").then((data) => {
    const table = el("table", { id: "journal" });
    const head = el("tr");
    for (const title of data.columns) head.append(el("th", {}, title));
    table.createTHead().append(head);
    const body = table.createTBody();
    for (const row of data.rows) {
      const tr = el("tr");
      row.forEach((value, index) => tr.append(el("td", NUMBER_COLUMNS.has(index) ? { class: "number" } : {}, value)));
      body.append(tr);
    }
    const scroll = el("div", { class: "scroll" });
    scroll.append(table);
    const parts = [scroll];
    if (data.rows.length === 0) parts.unshift(el("p", { class: "empty" }, "Замен картриджей не было."));
    content().replaceChildren(...parts);
  }, (e) => showError(e.message));
}

// ---- Организация ----

function renderOrg(data, results) {
  if (!data.configured) {
    results.replaceChildren(el("p", { class: "empty", id: "org-not-configured" }, data.message));
    return;
  }
  const table = el("table", { id: "org-table" });
  const head = el("tr");
  head.append(el("th", {}, data.officeTitle));
  if (data.groupTitle !== null) head.append(el("th", {}, data.groupTitle));
  head.append(el("th", {}, data.pagesTitle));
  table.createTHead().append(head);
  const body = table.createTBody();
  for (const row of data.rows) {
    const tr = el("tr");
    tr.append(el("td", {}, row.office));
    if (data.groupTitle !== null) tr.append(el("td", {}, row.name));
    tr.append(el("td", { class: "number" }, row.pages));
    body.append(tr);
  }
  const total = el("tr", { class: "total" });
  total.append(el("td", { colspan: data.groupTitle !== null ? "2" : "1" }, data.totalTitle),
               el("td", { class: "number", id: "org-total" }, data.total));
  body.append(total);
  const scroll = el("div", { class: "scroll" });
  scroll.append(table);
  const parts = [scroll];
  if (data.rows.length === 0) parts.unshift(el("p", { class: "empty" }, "За этот период офисы ничего не прислали."));
  results.replaceChildren(...parts);
}

function showOrg() {
  const today = new Date();
  const form = el("form", { class: "tools", id: "org-form" });
  const from = el("input", { type: "date", id: "org-from", required: "" });
  const to = el("input", { type: "date", id: "org-to", required: "" });
  from.value = isoDay(new Date(today.getFullYear(), today.getMonth(), 1));
  to.value = isoDay(today);
  const by = el("select", { id: "org-by" });
  for (const [value, title] of [["office", "по офисам"], ["printer", "по принтерам"], ["computer", "по компьютерам"],
                                ["kind", "по моделям"], ["department", "по отделам"]])
    by.append(el("option", { value: value }, title));
  form.append(el("label", { for: "org-from" }, "с"), from, el("label", { for: "org-to" }, "по"), to, by,
              el("button", { type: "submit", id: "show-org" }, "Показать"));
  const results = el("div", { id: "org-results" });
  content().replaceChildren(form, results);
  const run = () => {
    results.replaceChildren(el("p", { class: "loading" }, "Загрузка…"));
    const query = new URLSearchParams({ from: from.value, to: to.value, by: by.value });
    api("/api/org-stats?" + query).then((data) => renderOrg(data, results),
      (e) => results.replaceChildren(el("p", { class: "error" }, e.message)));
  };
  form.addEventListener("submit", (event) => { event.preventDefault(); run(); });
  run();
}

document.addEventListener("DOMContentLoaded", () => {
  const page = document.body.dataset.page;
  for (const link of document.querySelectorAll("header nav a"))
    if (link.dataset.page === page) link.classList.add("current");
  const pages = { printers: loadPrinters, stats: showStats, warnings: showWarnings, journal: showJournal,
                  org: showOrg };
  if (pages[page]) pages[page]();
});
