// Small helpers to build the page's elements and line icons without a framework.

const kSvgNs = "http://www.w3.org/2000/svg";

// h("div", { className, text, attrs, on }, ...children): one element with its children.
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  const { className, text, attrs = {}, on = {} } = props;
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, value);
  for (const [event, handler] of Object.entries(on)) el.addEventListener(event, handler);
  el.append(...children.filter((child) => child !== null && child !== undefined));
  return el;
}

function svgElement(tag, attrs) {
  const el = document.createElementNS(kSvgNs, tag);
  for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, value);
  return el;
}

// An outline icon in a 24 × 24 view box, stroked in the current colour with round caps and joins.
export function lineIcon(path, { size, strokeWidth, className = "" }) {
  const svg = svgElement("svg", {
    class: className,
    width: size,
    height: size,
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    "stroke-width": strokeWidth,
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
    "aria-hidden": "true",
  });
  svg.append(svgElement("path", { d: path }));
  return svg;
}

// The turning 16 × 16 spinner shown while a request is in flight.
export function spinner() {
  const svg = svgElement("svg", {
    class: "spinner",
    width: 16,
    height: 16,
    viewBox: "0 0 24 24",
    fill: "none",
    "aria-hidden": "true",
  });
  svg.append(
    svgElement("circle", {
      cx: 12,
      cy: 12,
      r: 10,
      stroke: "currentColor",
      "stroke-width": 4,
      opacity: 0.25,
    }),
    svgElement("path", {
      fill: "currentColor",
      opacity: 0.75,
      d: "M4 12a8 8 0 018-8V0C5.373 0 0 5.373 0 12h4zm2 5.291A7.962 7.962 0 014 12H0c0 3.042 1.135 5.824 3 7.938l3-2.647z",
    }),
  );
  return svg;
}
