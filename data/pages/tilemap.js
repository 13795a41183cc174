// A small map of the program's own tiles: Web Mercator tiles of 256 pixels
// from the program's scheme (kelvar-tile:z/x/y), lines and areas drawn over
// them, a zoom control and a scale bar. Nothing is fetched from the network.
var TILE = 256;
var MAX_LAT = 85.0511287798;
var MIN_ZOOM = 0, MAX_ZOOM = 22;
var view = {lng: 116.39, lat: 39.91, zoom: 4};
var shapes = []; // {kind: 1 line, 2 area, points: [[lng, lat], ...]}
var controls = {navigation: true, scale: true};
var shown = {}; // tile images on the page, by "z/x/y"

function worldSize(z) { return TILE * Math.pow(2, z); }
function lngToX(lng, z) { return (lng + 180) / 360 * worldSize(z); }
function latToY(lat, z) {
  lat = Math.max(-MAX_LAT, Math.min(MAX_LAT, lat));
  var s = Math.sin(lat * Math.PI / 180);
  return (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * worldSize(z);
}
function xToLng(x, z) { return x / worldSize(z) * 360 - 180; }
function yToLat(y, z) {
  var n = Math.PI - 2 * Math.PI * y / worldSize(z);
  return Math.atan(Math.sinh(n)) * 180 / Math.PI;
}
function wrapLng(lng) {
  while (lng > 180) lng -= 360;
  while (lng <= -180) lng += 360;
  return lng;
}

function mapElement(id) { return document.getElementById(id); }

function drawTiles(left, top, w, h) {
  var z = view.zoom, n = Math.pow(2, z), layer = mapElement('tiles'), wanted = {};
  for (var ty = Math.floor(top / TILE); ty * TILE < top + h; ty++) {
    if (ty < 0 || ty >= n) continue;
    for (var tx = Math.floor(left / TILE); tx * TILE < left + w; tx++) {
      var key = z + '/' + (((tx % n) + n) % n) + '/' + ty;
      var place = key + '@' + tx;
      var img = shown[place];
      if (!img) {
        img = document.createElement('img');
        img.className = 'tile';
        img.src = 'kelvar-tile:' + key;
        layer.appendChild(img);
        shown[place] = img;
      }
      img.style.left = (tx * TILE - left) + 'px';
      img.style.top = (ty * TILE - top) + 'px';
      wanted[place] = true;
    }
  }
  for (var p in shown)
    if (!wanted[p]) { layer.removeChild(shown[p]); delete shown[p]; }
}

function drawShapes(left, top, w, h) {
  var svg = mapElement('shapes'), z = view.zoom, world = worldSize(z), cx = left + w / 2;
  svg.setAttribute('width', w);
  svg.setAttribute('height', h);
  while (svg.firstChild) svg.removeChild(svg.firstChild);
  for (var i = 0; i < shapes.length; i++) {
    var s = shapes[i], text = [];
    // The copy of the world nearest to the view holds the shape's first point.
    var shift = Math.round((cx - lngToX(s.points[0][0], z)) / world) * world;
    for (var j = 0; j < s.points.length; j++)
      text.push((lngToX(s.points[j][0], z) + shift - left).toFixed(1) + ',' +
                (latToY(s.points[j][1], z) - top).toFixed(1));
    var el = document.createElementNS('http://www.w3.org/2000/svg', s.kind == 2 ? 'polygon' : 'polyline');
    el.setAttribute('points', text.join(' '));
    el.setAttribute('class', s.kind == 2 ? 'area' : 'line');
    svg.appendChild(el);
  }
}

function drawScale() {
  var bar = mapElement('scale');
  bar.style.display = controls.scale ? 'block' : 'none';
  if (!controls.scale) return;
  var metres = 40075016.686 * Math.cos(view.lat * Math.PI / 180) / worldSize(view.zoom);
  var length = metres * 100, unit = 1;
  while (unit * 10 <= length) unit *= 10;
  var nice = unit * (length >= 5 * unit ? 5 : length >= 2 * unit ? 2 : 1);
  bar.style.width = Math.round(nice / metres) + 'px';
  bar.textContent = nice >= 1000 ? (nice / 1000) + ' 公里' : nice + ' 米';
}

function render() {
  var box = mapElement('map'), w = box.clientWidth, h = box.clientHeight;
  var left = Math.round(lngToX(view.lng, view.zoom) - w / 2);
  var top = Math.round(latToY(view.lat, view.zoom) - h / 2);
  drawTiles(left, top, w, h);
  drawShapes(left, top, w, h);
  mapElement('navigation').style.display = controls.navigation ? 'block' : 'none';
  drawScale();
}

// Moves the map; the zoom is a whole level.
function moveTo(lng, lat, zoom) {
  lng = Number(lng); lat = Number(lat); zoom = Math.floor(Number(zoom));
  if (!isFinite(lng) || !isFinite(lat)) return false;
  view.lng = wrapLng(lng);
  view.lat = Math.max(-MAX_LAT, Math.min(MAX_LAT, lat));
  if (isFinite(zoom)) view.zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, zoom));
  render();
  return true;
}

// "lng,lat lng,lat ..." -> [[lng, lat], ...]; pairs that are no numbers are left out.
function parsePoints(text) {
  var points = [], parts = String(text).split(/\s+/);
  for (var i = 0; i < parts.length; i++) {
    var pair = parts[i].split(',');
    if (pair.length != 2) continue;
    var lng = Number(pair[0]), lat = Number(pair[1]);
    if (pair[0] !== '' && pair[1] !== '' && isFinite(lng) && isFinite(lat)) points.push([lng, lat]);
  }
  return points;
}

// Adds a line (kind 1) or an area (kind 2); "null" clears them all.
function addPoints(text, kind) {
  if (text === 'null' || Number(kind) === 0) {
    shapes = [];
  } else {
    var points = parsePoints(text);
    if (!points.length) return false;
    shapes.push({kind: Number(kind) === 2 ? 2 : 1, points: points});
  }
  render();
  return true;
}

function zoomBy(levels) { return moveTo(view.lng, view.lat, view.zoom + levels); }

var MAP_STYLE =
  'html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:#e4e4e4;font:12px sans-serif}' +
  '#map{position:absolute;left:0;top:0;right:0;bottom:0;overflow:hidden;cursor:move}' +
  '#tiles{position:absolute;left:0;top:0}' +
  '.tile{position:absolute;width:256px;height:256px;-webkit-user-drag:none;user-select:none}' +
  '#shapes{position:absolute;left:0;top:0;pointer-events:none}' +
  '.line{fill:none;stroke:#e03020;stroke-width:3}' +
  '.area{fill:rgba(32,96,224,0.3);stroke:#2060e0;stroke-width:2}' +
  '#navigation{position:absolute;left:10px;top:10px}' +
  '#navigation button{display:block;width:26px;height:26px;margin-bottom:2px;font:bold 16px sans-serif;cursor:pointer}' +
  '#scale{position:absolute;left:10px;bottom:10px;border:2px solid #333;border-top:none;' +
  'background:rgba(255,255,255,0.6);text-align:left;white-space:nowrap;overflow:visible}';

// The map's elements, filling the page.
function buildMap() {
  var style = document.createElement('style');
  style.textContent = MAP_STYLE;
  document.head.appendChild(style);
  var box = document.createElement('div');
  box.id = 'map';
  box.innerHTML = '<div id="tiles"></div>' +
    '<svg id="shapes" xmlns="http://www.w3.org/2000/svg"></svg>' +
    '<div id="navigation"><button id="zoomIn" title="放大">+</button>' +
    '<button id="zoomOut" title="缩小">&minus;</button></div><div id="scale"></div>';
  document.body.appendChild(box);
}

function startMap() {
  buildMap();
  var box = mapElement('map'), drag = null;
  box.addEventListener('mousedown', function (e) {
    if (e.target.tagName == 'BUTTON') return;
    drag = {x: e.clientX, y: e.clientY, cx: lngToX(view.lng, view.zoom), cy: latToY(view.lat, view.zoom)};
    e.preventDefault();
  });
  window.addEventListener('mousemove', function (e) {
    if (!drag) return;
    var x = drag.cx - (e.clientX - drag.x), y = drag.cy - (e.clientY - drag.y);
    moveTo(xToLng(x, view.zoom), yToLat(y, view.zoom), view.zoom);
  });
  window.addEventListener('mouseup', function () { drag = null; });
  box.addEventListener('wheel', function (e) { zoomBy(e.deltaY < 0 ? 1 : -1); e.preventDefault(); });
  box.addEventListener('dblclick', function () { zoomBy(1); });
  mapElement('zoomIn').addEventListener('click', function () { zoomBy(1); });
  mapElement('zoomOut').addEventListener('click', function () { zoomBy(-1); });
  window.addEventListener('resize', render);
  render();
}
